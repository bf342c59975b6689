// The INI parser on any bytes: decoding and encoding give the file back byte
// for byte, and after a write the written key reads back while a key found
// before the write keeps its value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ini/ini_text.h"

namespace {

// A name of letters and digits made from a few input bytes.
std::string NameFrom(std::string_view bytes) {
  static const char kAlphabet[] = "abcdefghijABCDEFGHIJ0123456789_.";
  std::string out = "n";
  for (unsigned char c : bytes) out.push_back(kAlphabet[c % (sizeof kAlphabet - 1)]);
  return out;
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\v\f";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::IniText text = platform::DecodeIniBytes(input);
  if (platform::EncodeIniBytes(text) != input) __builtin_trap();

  // Names and a value taken from the input's last bytes.
  const std::string_view tail = input.substr(size > 12 ? size - 12 : 0);
  const std::string section = NameFrom(tail.substr(0, tail.size() / 3));
  const std::string key = NameFrom(tail.substr(tail.size() / 3, tail.size() / 3));
  const std::string other_key = key + "x";
  std::string value(tail.substr(2 * (tail.size() / 3)));

  std::string_view before;
  const bool had_other = platform::IniFindValue(text.utf8, section, other_key, &before);
  const std::string other_value(before);

  platform::IniSetValue(&text.utf8, section, key, value);

  std::string expected;
  for (char c : value)
    if (c != '\r' && c != '\n') expected.push_back(c);
  std::string_view want = Trim(expected);
  if (want.size() >= 2 && (want[0] == '"' || want[0] == '\'') && want.back() == want[0])
    want = want.substr(1, want.size() - 2);
  std::string_view got;
  if (!platform::IniFindValue(text.utf8, section, key, &got) || got != want) __builtin_trap();

  std::string_view after;
  if (had_other && (!platform::IniFindValue(text.utf8, section, other_key, &after) ||
                    after != other_value)) {
    __builtin_trap();
  }
  platform::EncodeIniBytes(text);
  return 0;
}
