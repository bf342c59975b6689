/*
 * Packs three bytes at a time into 24 bits, writes them as four 6-bit characters, and pads a
 * shorter last group with "=".
 */
#include "common/base64.h"

#include <cstdint>
#include <utility>

namespace util {

bool Base64Encode(const std::string& bytes, std::string& out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8 | b[i + 2];
    text.push_back(kAlphabet[v >> 18]);
    text.push_back(kAlphabet[v >> 12 & 0x3F]);
    text.push_back(kAlphabet[v >> 6 & 0x3F]);
    text.push_back(kAlphabet[v & 0x3F]);
  }
  // The byte 0x41 gives the indexes 16 and 16, so the text is "QQ==".
  if (n - i == 1) {
    const uint32_t v = uint32_t{b[i]} << 16;
    text.push_back(kAlphabet[v >> 18]);
    text.push_back(kAlphabet[v >> 12 & 0x3F]);
    text.append("==");
  } else if (n - i == 2) {
    const uint32_t v = uint32_t{b[i]} << 16 | uint32_t{b[i + 1]} << 8;
    text.push_back(kAlphabet[v >> 18]);
    text.push_back(kAlphabet[v >> 12 & 0x3F]);
    text.push_back(kAlphabet[v >> 6 & 0x3F]);
    text.push_back('=');
  }
  // Assigned last, so out may be the input string itself.
  out = std::move(text);
  return !out.empty();
}

}  // namespace util
