#include "view/html_escape.h"

namespace orv::winclient::ui::view {

namespace {

// The five characters that would end a text or a quoted attribute.
bool AppendMarkupEntity(std::wstring& out, wchar_t c) {
  switch (c) {
    case L'&': out += L"&amp;"; return true;
    case L'<': out += L"&lt;"; return true;
    case L'>': out += L"&gt;"; return true;
    case L'"': out += L"&quot;"; return true;
    case L'\'': out += L"&#39;"; return true;
    default: return false;
  }
}

}  // namespace

// One pass gives what replacing each character in turn over the whole text
// gives: no replacement writes a character that a later one replaces.
void AppendEscapedHtmlText(std::wstring& out, const std::wstring& text) {
  out.reserve(out.size() + text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (AppendMarkupEntity(out, c)) continue;
    switch (c) {
      case L' ': out += L"&nbsp;"; break;
      case L'\r':
        if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        out += L"<br/>";
        break;
      case L'\n': out += L"<br/>"; break;
      case L'\t': out += L"&nbsp;&nbsp;&nbsp;&nbsp;"; break;
      case L'\u00A9': out += L"&copy;"; break;
      case L'\u00AE': out += L"&reg;"; break;
      case L'\u2122': out += L"&#8482;"; break;
      case L'\u00D7': out += L"&times;"; break;
      case L'\u00F7': out += L"&divide;"; break;
      default: out.push_back(c);
    }
  }
}

std::wstring EscapeHtmlText(const std::wstring& text) {
  std::wstring out;
  AppendEscapedHtmlText(out, text);
  return out;
}

void AppendEscapedHtmlAttribute(std::wstring& out, const std::wstring& value) {
  out.reserve(out.size() + value.size());
  for (const wchar_t c : value)
    if (!AppendMarkupEntity(out, c)) out.push_back(c);
}

std::wstring EscapeHtmlAttribute(const std::wstring& value) {
  std::wstring out;
  AppendEscapedHtmlAttribute(out, value);
  return out;
}

}  // namespace orv::winclient::ui::view
