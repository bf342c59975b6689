// The text of an INI settings file: decoding from and encoding to its stored
// form, and the lookup and edit of one key, with the profile semantics the
// settings files were written for: sections and keys match without regard to
// letter case, names and values are trimmed, a value in matching quotes loses
// them, lines starting with ";" are comments, "\r\n" and "\n" both end lines.
// Pure functions on memory; safe on any input.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class IniEncoding { kPlain, kUtf8Bom, kUtf16Le };

// A file's content as UTF-8 text, with what it takes to store it back byte
// for byte: unpaired UTF-16 units travel as their 3-byte UTF-8 form and an odd
// last byte of a UTF-16 file is kept aside. A plain file's bytes are kept as
// they are, valid UTF-8 or not.
struct IniText {
  IniEncoding encoding = IniEncoding::kPlain;
  std::string utf8;
  std::string odd_tail;
};

IniText DecodeIniBytes(std::string_view bytes);
std::string EncodeIniBytes(const IniText& text);

// Finds `key` in the first section named `section` that holds it. On success
// `value` views the value inside `text`, trimmed and with one pair of matching
// quotes removed. A key line without "=" is found with an empty value.
bool IniFindValue(std::string_view text, std::string_view section, std::string_view key,
                  std::string_view* value);

// Sets `key` of `section` to `value`: the key's first line in the section is
// rewritten, or a line is added after the section's last key, or the section
// is appended at the end. Every other line is kept as it is. Carriage returns
// and line feeds in the section, key and value are dropped, so that a value
// cannot add lines of its own.
void IniSetValue(std::string* text, std::string_view section, std::string_view key,
                 std::string_view value);

// Letter-case-blind comparison of two UTF-8 names (bytes that are not UTF-8
// compare as they are).
bool IniNamesEqual(std::string_view a, std::string_view b);

}  // namespace platform
