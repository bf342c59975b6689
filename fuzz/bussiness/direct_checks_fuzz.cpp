// Any peer words through the checks of a direct transfer: an offer's address
// list and sizes, a block request's requester and index. Never a fault; an
// address kept is an IP literal with a port 1 to 65535; sizes accepted cover
// the file in 200,000-byte blocks; a block served is the peer's, inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bussiness/direct_address_filter.h"
#include "bussiness/direct_transfer_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 28) return 0;
  int64_t file_size = 0, block_count = 0, index = 0;
  int32_t block_size = 0;
  std::memcpy(&file_size, data, 8);
  std::memcpy(&block_count, data + 8, 8);
  std::memcpy(&index, data + 16, 8);
  std::memcpy(&block_size, data + 24, 4);
  const std::string rest(reinterpret_cast<const char*>(data + 28), size - 28);

  if (bussiness::CheckOfferSizes(file_size, block_size, block_count).empty()) {
    if (file_size <= 0 || file_size > bussiness::kDirectTransferMaxSize || block_size != 200000) std::abort();
    if (block_count < 1 || (file_size - 1) / 200000 + 1 != block_count) std::abort();
  }
  const int requester = static_cast<int>(file_size & 0xff), peer = static_cast<int>(block_count & 0xff);
  const int verdict = bussiness::CheckBlockRequest(requester, peer, index, block_count);
  if (verdict == 0 && (requester != peer || peer <= 0 || index < 0 || index >= block_count)) std::abort();
  if (verdict != 0 && verdict != -107 && verdict != -102) std::abort();

  // The rest: "ip port" pairs split at newlines.
  std::vector<uiadaptor::HostAddressData> list;
  size_t start = 0;
  while (start <= rest.size() && list.size() < 64) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    const std::string line = rest.substr(start, end - start);
    const size_t blank = line.find(' ');
    list.push_back({line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)});
    start = end + 1;
  }
  std::vector<std::string> skipped;
  const auto kept = bussiness::UsableDirectAddresses(list, &skipped);
  if (kept.size() + skipped.size() != list.size()) std::abort();
  for (const auto& a : kept) {
    if (!bussiness::IsIpLiteral(a.ip) || a.port.empty() || a.port.size() > 5) std::abort();
    const long port = std::strtol(a.port.c_str(), nullptr, 10);
    if (port < 1 || port > 65535) std::abort();
  }
  return 0;
}
