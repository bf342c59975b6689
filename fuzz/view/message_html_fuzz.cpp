// Peer and server text on its way into the chat page: whatever it holds, the
// HTML has only the builders' own elements, and the address expression's
// limits never escape as a failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codepage/utf8.h"
#include "view/display_message.h"

using orv::winclient::ui::view::CBlackBoardMessage;
using orv::winclient::ui::view::CTextMessage;

namespace {

bool StartsAt(const std::wstring& html, size_t at, const wchar_t* text) {
  return html.compare(at, std::char_traits<wchar_t>::length(text), text) == 0;
}

// Every "<" opens one of the elements the builders write.
bool OnlyOwnElements(const std::wstring& html) {
  for (size_t at = html.find(L'<'); at != std::wstring::npos; at = html.find(L'<', at + 1))
    if (!StartsAt(html, at, L"<br/>") && !StartsAt(html, at, L"<a href='orvim://orvim/:openurl?") &&
        !StartsAt(html, at, L"</a>") && !StartsAt(html, at, L"<img src=\"") &&
        !StartsAt(html, at, L"<a class=\"image_link\""))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text =
      platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));

  CTextMessage message;
  message.AppendText(text);
  if (!OnlyOwnElements(message.content)) __builtin_trap();
  message.AppendImage(text, text, text);
  message.AppendImage(text, L"[emoj]", text);
  if (!OnlyOwnElements(message.content)) __builtin_trap();

  CBlackBoardMessage notice;
  notice.ParseContent(text);
  if (!OnlyOwnElements(notice.content)) __builtin_trap();
  return 0;
}
