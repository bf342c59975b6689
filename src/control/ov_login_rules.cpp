/*
 * Holds stateless text rules for signing in. NeedsVerifyCode builds on IsMobileNumberText, and
 * both trims share IsGraphicChar, so a change to either helper changes its callers too.
 */
#include "control/ov_login_rules.h"

#include <algorithm>
#include <regex>

#include "platform/codepage/utf8.h"

namespace orv::winclient::ui::ctrl {

bool IsMobileNumberText(const std::wstring& text) {
  if (text.size() != 11) return false;
  try {
    // Built once, on first use, and inside the try so that a failing construction also gives
    // false. "147" and "155" are accepted beginnings, "154" is not.
    static const std::regex pattern("^1(3\\d|47|5([0-3]|[5-9])|8([0-9]))\\d{8}$");
    return std::regex_match(platform::WideToUtf8(text), pattern);
  } catch (...) {
    return false;
  }
}

bool NeedsVerifyCode(const std::wstring& account, const std::vector<std::wstring>& known_accounts) {
  if (!IsMobileNumberText(account)) return false;
  return std::find(known_accounts.begin(), known_accounts.end(), account) == known_accounts.end();
}

bool IsGraphicChar(wchar_t c) {
  // U+3000, the wide space, has the low byte 0x00 and is trimmed; U+4E2D has 0x2D and counts as
  // graphic.
  const unsigned low = static_cast<unsigned>(c) & 0xFFu;
  return low >= 0x21 && low <= 0x7E;
}

std::wstring TrimToGraphic(const std::wstring& text) {
  const auto first = std::find_if(text.begin(), text.end(), IsGraphicChar);
  if (first == text.end()) return text;
  // base() gives the position just past the last graphic character: for " ab " the range is 1 to
  // 3, "ab".
  const auto last = std::find_if(text.rbegin(), text.rend(), IsGraphicChar).base();
  return std::wstring(first, last);
}

std::wstring TrimLeadingBlanks(const std::wstring& text) {
  const auto first = std::find_if(text.begin(), text.end(), IsGraphicChar);
  if (first == text.end()) return text;
  return std::wstring(first, text.end());
}

std::wstring LinkAddress(const std::wstring& server, const std::wstring& link) {
  std::wstring address = server + L"/" + link;
  std::wstring head = address.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(), [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; });
  // An https server keeps its own scheme (a second prefix would break it).
  if (head.compare(0, 7, L"http://") != 0 && head != L"https://") address = L"http://" + address;
  return address;
}

}  // namespace orv::winclient::ui::ctrl
