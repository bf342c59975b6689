// Escaping of text that enters the chat page or the clipboard's HTML: every
// text a peer, the server or a file name brings becomes text, never markup.
#pragma once

#include <string>

namespace orv::winclient::ui::view {

// A message text as the page shows it: "&", "<", ">", the double quote and
// "'" as entities, each space "&nbsp;", each line end ("\r\n", "\r" or "\n")
// "<br/>", a tab four "&nbsp;", and the signs ©, ®, ™, × and ÷ as entities.
std::wstring EscapeHtmlText(const std::wstring& text);
void AppendEscapedHtmlText(std::wstring& out, const std::wstring& text);

// A value for a quoted attribute: "&", "<", ">", the double quote and "'" as
// entities, everything else as it is.
std::wstring EscapeHtmlAttribute(const std::wstring& value);
void AppendEscapedHtmlAttribute(std::wstring& out, const std::wstring& value);

}  // namespace orv::winclient::ui::view
