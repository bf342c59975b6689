// Addresses a page (or content a peer wrote into it) may open: parsing never
// reads outside the text, and what it accepts always follows the grammar.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "view/display_action_link.h"

using namespace orv::winclient::ui::view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring address = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  IsDropReport(address);
  const auto link = ParseActionLink(address);
  if (!link) return 0;
  const std::wstring decoded = COvUtils::UrlDecode(address);
  if (decoded.rfind(kActionLinkPrefix, 0) != 0 || !FindDisplayAction(link->command) ||
      link->command.find(L'?') != std::wstring::npos ||
      decoded != std::wstring(kActionLinkPrefix) + link->command + L"?" + link->argument)
    __builtin_trap();
  return 0;
}
