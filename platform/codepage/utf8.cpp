/*
 * Converts between UTF-8 and wide text with two decoders that read one character at a position and
 * an encoder that appends one. The whole-text functions loop over these and put U+FFFD where a
 * decoder returns -1. The loops end because a decoder moves the position on by at least one unit,
 * even on bad input. The decoders do not check the starting position, so callers keep it below the
 * size.
 */
#include "platform/codepage/utf8.h"

#include <cstdint>

namespace platform {

long DecodeUtf8At(const char* bytes, size_t size, size_t* pos) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = *pos;
  const unsigned lead = b[i++];
  if (lead < 0x80) {
    *pos = i;
    return static_cast<long>(lead);
  }
  // The second byte's range excludes overlong forms, surrogates and values
  // above U+10FFFF; later bytes are plain continuation bytes.
  int need;
  unsigned long cp;
  unsigned lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    *pos = i;
    return -1;
  }
  for (int k = 0; k < need; ++k) {
    // The byte that fails is not consumed, since it may start a character itself: E4 B8 41 gives
    // one -1, and the next call reads 41 as "A".
    if (i >= size || b[i] < lo || b[i] > hi) {
      *pos = i;  // the bytes read so far are the maximal invalid part
      return -1;
    }
    // Each continuation byte adds six bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D.
    cp = cp << 6 | (b[i++] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  *pos = i;
  return static_cast<long>(cp);
}

long DecodeWideAt(const std::wstring& text, size_t* pos) {
  size_t i = *pos;
  const auto u = static_cast<uint32_t>(text[i++]);
  if (u >= 0xD800 && u <= 0xDBFF && i < text.size()) {
    const auto v = static_cast<uint32_t>(text[i]);
    if (v >= 0xDC00 && v <= 0xDFFF) {
      *pos = i + 1;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return static_cast<long>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
    }
  }
  *pos = i;
  if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return -1;
  return static_cast<long>(u);
}

// There is no range check here: a surrogate would be written as three bytes, so the callers in
// this file replace a decoder's -1 by U+FFFD first.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const long cp = DecodeWideAt(text, &i);
    AppendUtf8(out, cp < 0 ? 0xFFFD : static_cast<unsigned long>(cp));
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& bytes) {
  // Never more units than bytes: write in place, then cut to size.
  std::wstring out(bytes.size(), L'\0');
  size_t n = 0;
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {  // most text is ASCII: no decoding call for it
      out[n++] = static_cast<wchar_t>(byte);
      ++i;
      continue;
    }
    const long cp = DecodeUtf8At(bytes.data(), bytes.size(), &i);
    out[n++] = static_cast<wchar_t>(cp < 0 ? 0xFFFD : cp);
  }
  out.resize(n);
  return out;
}

std::string SanitizeUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // Remembered because the decoder moves i; the valid bytes from start to i are then copied
    // without encoding them again.
    const size_t start = i;
    const long cp = DecodeUtf8At(bytes.data(), bytes.size(), &i);
    if (cp < 0)
      AppendUtf8(out, 0xFFFD);
    else
      out.append(bytes, start, i - start);
  }
  return out;
}

}  // namespace platform
