// UTF-8 <-> wide text without iconv: the hot path of every conversion.
// Invalid input never fails: a byte sequence that is not UTF-8 becomes one U+FFFD
// per maximal invalid part; a wide unit that is no Unicode scalar value (a lone
// surrogate, a value above U+10FFFF) becomes U+FFFD. A high and a low surrogate
// in a row are read as the one character they encode.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& bytes);

// The same bytes with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(const std::string& bytes);

// Reads the character that starts at bytes[*pos] and moves *pos past it.
// Returns the code point, or -1 for an invalid sequence (then *pos moves past the
// maximal invalid part, at least one byte). *pos must be below size.
long DecodeUtf8At(const char* bytes, size_t size, size_t* pos);

// Reads the character at text[*pos] (joining a surrogate pair) and moves *pos on.
// Returns the code point, or -1 when the unit is no Unicode scalar value.
long DecodeWideAt(const std::wstring& text, size_t* pos);

// Appends the UTF-8 form of a Unicode scalar value.
void AppendUtf8(std::string& out, unsigned long code_point);

}  // namespace platform
