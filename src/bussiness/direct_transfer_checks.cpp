/*
 * Validates what a peer sends in a direct transfer, without keeping state. Unusable addresses are
 * filtered out one by one, while sizes and block requests get a single verdict from the first test
 * that fails.
 */
#include "bussiness/direct_transfer_checks.h"

#include "bussiness/direct_address_filter.h"
#include "store/file_transfer_info.h"

namespace bussiness {

std::vector<uiadaptor::HostAddressData> UsableDirectAddresses(const std::vector<uiadaptor::HostAddressData>& list,
                                                              std::vector<std::string>* skipped) {
  std::vector<uiadaptor::HostAddressData> out;
  for (const uiadaptor::HostAddressData& entry : list) {
    const std::string& p = entry.port;
    // Five digits at most keep std::stol from overflowing; "70000" still parses and then fails the
    // range test. Text that is not a number becomes port 0, which is refused.
    bool digits = !p.empty() && p.size() <= 5;
    for (char c : p) digits = digits && c >= '0' && c <= '9';
    const long port = digits ? std::stol(p) : 0;
    if (!IsIpLiteral(entry.ip) || port < 1 || port > 65535) {
      if (skipped) skipped->push_back("'" + entry.ip + "' port '" + entry.port + "'");
      continue;
    }
    out.push_back(entry);
  }
  return out;
}

std::string CheckOfferSizes(int64_t file_size, int block_size, int64_t block_count) {
  if (file_size <= 0) return "size " + std::to_string(file_size) + " is not above 0";
  if (file_size > kDirectTransferMaxSize) return "size " + std::to_string(file_size) + " is above 64 GiB";
  if (block_size != util::kDefaultBlockSize) return "block size " + std::to_string(block_size) + " is not 200000";
  if (block_count != util::BlockCountFor(file_size, block_size))
    return "block count " + std::to_string(block_count) + " does not cover " + std::to_string(file_size) + " bytes";
  return "";
}

int CheckBlockRequest(int requester_uid, int peer_uid, int64_t block_index, int64_t block_count) {
  // The test for peer_uid above 0 keeps a requester uid of 0 from matching a transfer whose peer
  // is 0.
  if (requester_uid != peer_uid || peer_uid <= 0) return -107;
  // Indexes start at 0: with 3 blocks, 2 is served and 3 gives -102.
  if (block_index < 0 || block_index >= block_count) return -102;
  return 0;
}

}  // namespace bussiness
