// URL coding of the chat page's action links: letters and digits stay, white
// space becomes "+", every other byte "%XX" (upper-case hex). Encoding and
// decoding go straight through UTF-8, so no character is lost on the way.
#pragma once

#include <cstddef>
#include <string>

// Encodes the UTF-8 form of NUL-terminated text in the ANSI code page.
std::string UrlEncodeUtf8(const char* ansi_text);

// Encodes the bytes as they are.
std::string UrlEncodeBytes(const std::string& bytes);

// Decodes "%XX" escapes and "+" into bytes. A "%" with fewer than two characters
// after it is copied as it stands; nothing past the end of the text is read.
std::string UrlDecodeUtf8(const std::string& text);

// Decodes, then converts the UTF-8 bytes to the ANSI code page: byte runs that
// are not UTF-8 become U+FFFD; the result stops at the first NUL.
std::string UrlDecodeToAnsi(const std::string& text);

// One byte from two hexadecimal digits ("4e" and "4E" give 0x4E); a character that
// is no hexadecimal digit counts as all ones (so "z1" gives 0xF1, "1z" 0xFF).
unsigned char HexPairToByte(char high, char low);

// Replaces out by the UTF-8 form of count ANSI bytes (stops at the first NUL).
void AnsiToUtf8Chars(std::string& out, const char* ansi, size_t count);

// Replaces out by the ANSI form of count UTF-8 bytes (stops at the first NUL).
void Utf8ToAnsiChars(std::string& out, const char* utf8, size_t count);
