// Code pages. Wide text is std::wstring (UTF-32 here); narrow text is bytes in
// a numbered code page. The ANSI, OEM and thread code pages of this client are
// all UTF-8; the legacy code page is the East Asian double-byte page that
// Windows peers used for bytes that must still match (the password digest).
// Every function may be called from any thread.
#pragma once

#include <string>

namespace platform {

constexpr int kCodePageUtf8 = 65001;
// Windows' symbolic numbers, accepted wherever a code page is: 0 the ANSI page,
// 1 the OEM page, 3 the calling thread's page (all UTF-8 here), 2 Mac Roman.
constexpr int kCodePageAnsi = 0;
constexpr int kCodePageOem = 1;
constexpr int kCodePageMac = 2;
constexpr int kCodePageThread = 3;
constexpr int kDefaultLegacyCodePage = 936;

// The code pages that the system's "ANSI", "OEM" and "thread" code pages map to.
int AnsiCodePage();
int OemCodePage();
int ThreadCodePage();

// The legacy code page: 936 unless a setting chose another.
int LegacyCodePage();
// Sets the legacy code page; an unknown page is refused (false) and the old one kept.
bool SetLegacyCodePage(int code_page);

// True when text can be converted to and from this code page.
bool IsKnownCodePage(int code_page);

// Converts the whole text, embedded NULs included. A character that the code page
// lacks becomes "?" (U+FFFD in UTF-8); an unknown code page gives an empty text.
std::string WideToCodePage(const std::wstring& text, int code_page);

// Converts the whole byte string; a byte sequence that is invalid in the code page
// becomes U+FFFD. An unknown code page gives an empty text.
std::wstring CodePageToWide(const std::string& bytes, int code_page);

// Converts bytes of one code page to another through wide text; between two
// UTF-8 pages it only replaces invalid sequences by U+FFFD.
std::string ConvertCodePage(const std::string& bytes, int from_code_page, int to_code_page);

}  // namespace platform
