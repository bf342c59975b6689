// The OA launcher's address builder with hostile texts: an accepted address
// is http or https with a host and no blank or control character; the built
// address keeps the account and version inside their own parameters; the
// redirect page's literal never ends its script or string early.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/oa_address.h"

namespace ctrl = orv::winclient::ui::ctrl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string oa = input.substr(0, cut);
  const std::string account = cut == std::string::npos ? "" : input.substr(cut + 1);
  std::string url;
  if (ctrl::NormaliseOAUrl(oa, &url)) {
    const std::string scheme = url.substr(0, url.find("://"));
    if (scheme.size() != 4 && scheme.size() != 5) std::abort();
    for (unsigned char c : url)
      if (c <= 0x20 || c == 0x7F) std::abort();
    const std::string origin = ctrl::OriginOfUrl(url);
    if (origin.find_first_of("/?#", scheme.size() + 3) != std::string::npos) std::abort();
  } else if (!url.empty()) {
    std::abort();
  }
  const std::string address = ctrl::BuildOAAddress(url, 12, account, true, "d41d8cd98f00b204e9800998ecf8427e", 40000, account);
  const std::string tail = address.substr(url.size());
  // Exactly the six parameters: the encoded texts add no "&", "=", "#".
  size_t amps = 0;
  for (char c : tail) {
    if (c == '&') ++amps;
    if (c == '#' || c == ' ') std::abort();
  }
  if (amps != 5) std::abort();
  const std::string literal = ctrl::ScriptStringLiteral(address);
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '<' || c == '>' || c == '\n' || c == '\r') std::abort();
    if (c == '"' && literal[i - 1] != '\\') std::abort();
  }
  return 0;
}
