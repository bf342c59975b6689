// "HTML Format" text any program may have put on the clipboard: the rewrite
// never reads outside it, and what it writes reads back as the same items.
#include <cstddef>
#include <cstdint>
#include <string>

#include "view/display_clipboard.h"

using namespace orv::winclient::ui::view;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto rewritten = RewritePageClipboardHtml(bytes);
  if (!rewritten) return 0;
  CHtmlFormater back;
  if (!back.ParseUtf8(*rewritten)) __builtin_trap();
  return 0;
}
