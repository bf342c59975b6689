// The sign-in window's pure rules: which accounts are mobile numbers, the
// trimming of typed accounts and codes, and the address of the registration
// and password links.
#pragma once

#include <string>
#include <vector>

namespace orv::winclient::ui::ctrl {

// A full match of the 11 characters against the mobile-number pattern
// (13x, 147, 150-153, 155-159, 18x, then eight digits); false for any
// other length and when the matcher throws.
bool IsMobileNumberText(const std::wstring& text);

// A verification code is asked for a mobile number that no known user has.
bool NeedsVerifyCode(const std::wstring& account, const std::vector<std::wstring>& known_accounts);

// "Graphic" is judged by the low 8 bits of a character (0x21 to 0x7E), as
// the sign-in always has. The trims return the text unchanged when it holds
// no graphic character.
bool IsGraphicChar(wchar_t c);
std::wstring TrimToGraphic(const std::wstring& text);     // both ends
std::wstring TrimLeadingBlanks(const std::wstring& text);  // the front only

// server + "/" + link, with "http://" in front unless it starts with
// "http://" or "https://" already (in any letter case).
std::wstring LinkAddress(const std::wstring& server, const std::wstring& link);

}  // namespace orv::winclient::ui::ctrl
