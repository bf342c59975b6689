// Narrow-text conversions of the business layer between UTF-8 and the process
// ANSI code page (UTF-8 on this system, so these only repair invalid bytes,
// which become U+FFFD). Results stop at the first NUL of the text.
#pragma once

#include <string>

namespace util {

// Converts ANSI text to UTF-8 in place; an empty text stays empty.
// Returns the new length in bytes.
int AnsiToUtf8InPlace(std::string& text);

// Converts UTF-8 text to the ANSI code page in place; returns the new length.
int Utf8ToAnsiInPlace(std::string& text);

// A copy of UTF-8 text in the ANSI code page (empty for an empty text).
std::string Utf8ToAnsiCopy(const std::string& text);

}  // namespace util
