/*
 * Text passes between the ANSI code page and percent-coded UTF-8 in two stages, each usable alone.
 * Encoding converts to UTF-8 first and then escapes byte by byte; decoding undoes the escapes
 * first and converts last, because a multi-byte character is complete only once its escapes are
 * bytes again. These functions keep no state of their own.
 */
#include "common/url_coding.h"

#include <cstring>

#include "platform/codepage/code_page.h"

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// isspace() of the C locale.
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0xFFu;  // all ones
}

void ConvertChars(std::string& out, const char* bytes, size_t count, int from, int to) {
  out = platform::ConvertCodePage(std::string(bytes, count), from, to);
  out.resize(std::strlen(out.c_str()));
}

}  // namespace

unsigned char HexPairToByte(char high, char low) {
  // The ones of a non-digit reach into the other digit's place: "z1" is 0xFF0 | 1 = 0xFF1, which
  // the mask cuts to 0xF1.
  return static_cast<unsigned char>((HexValue(high) << 4 | HexValue(low)) & 0xFF);
}

std::string UrlEncodeBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up fail both tests whatever the locale, so the UTF-8 pair C3 A9 becomes
    // "%C3%A9".
    if (IsAsciiAlnum(c)) {
      out.push_back(ch);
    } else if (IsAsciiSpace(c)) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string UrlEncodeUtf8(const char* ansi_text) {
  if (ansi_text == nullptr) return std::string();
  std::string utf8;
  AnsiToUtf8Chars(utf8, ansi_text, std::strlen(ansi_text));
  return UrlEncodeBytes(utf8);
}

std::string UrlDecodeUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // i is below the size, so the subtraction cannot wrap. A final "%4e" leaves 3 and is decoded;
    // a final "%4" leaves 2 and is copied.
    if (c == '%' && text.size() - i > 2) {
      out.push_back(static_cast<char>(HexPairToByte(text[i + 1], text[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UrlDecodeToAnsi(const std::string& text) {
  const std::string bytes = UrlDecodeUtf8(text);
  std::string out;
  Utf8ToAnsiChars(out, bytes.data(), bytes.size());
  return out;
}

void AnsiToUtf8Chars(std::string& out, const char* ansi, size_t count) {
  ConvertChars(out, ansi, count, platform::AnsiCodePage(), platform::kCodePageUtf8);
}

void Utf8ToAnsiChars(std::string& out, const char* utf8, size_t count) {
  ConvertChars(out, utf8, count, platform::kCodePageUtf8, platform::AnsiCodePage());
}
