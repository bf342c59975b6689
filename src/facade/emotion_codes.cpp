#include "facade/emotion_codes.h"

#include <cwchar>

namespace chat_content {

namespace {

const std::wstring& EmotionLink() {
  static const std::wstring link = kEmotionLink;
  return link;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether the `count` bytes after `at` are continuation bytes (all inside).
bool ContinuationsFollow(const unsigned char* bytes, size_t length, size_t at, size_t count) {
  if (length - at <= count) return false;
  for (size_t k = 1; k <= count; ++k)
    if (!IsContinuation(bytes[at + k])) return false;
  return true;
}

// "[&XXXXXXXX]" of a four-byte character.
std::wstring EmojiCode(uint32_t value) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring code(L"[&00000000]");
  for (int k = 0; k < 8; ++k) code[2 + k] = kHex[(value >> (28 - 4 * k)) & 0xF];
  return code;
}

void AppendTextPart(std::vector<CSessionMessagePart>& out, const std::wstring& text, size_t begin, size_t end) {
  CSessionMessagePart& part = out.emplace_back();
  part.kind = MESSAGE_PART_TEXT;
  part.text.assign(text, begin, end - begin);
}

}  // namespace

int64_t FindNextFourByteChar(const char* data, size_t length, size_t start, uint32_t* value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t i = start;
  while (bytes != nullptr && i < length) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0 && ContinuationsFollow(bytes, length, i, 1)) {
      i += 2;
      continue;
    }
    if ((lead & 0xF0) == 0xE0 && ContinuationsFollow(bytes, length, i, 2)) {
      i += 3;
      continue;
    }
    if (lead >= 0xF0 && lead <= 0xF7 && ContinuationsFollow(bytes, length, i, 3)) {
      if (value != nullptr)
        *value = (uint32_t{lead} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) |
                 uint32_t{bytes[i + 3]};
      return static_cast<int64_t>(i);
    }
    // A stray continuation, a lead without its continuation bytes, 0xF8 to 0xFF.
    if (length - i < 4) break;
    i += 4;
  }
  return -1;
}

bool EncodeEmojiChars(const ChatContentContext& context, const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  bool replaced = false;
  size_t copied = 0;  // bytes of `in` already in `out`
  size_t from = 0;
  uint32_t value = 0;
  for (int64_t at; (at = FindNextFourByteChar(in.data(), in.size(), from, &value)) >= 0;) {
    const size_t pos = static_cast<size_t>(at);
    from = pos + 4;
    const std::wstring code = EmojiCode(value);
    if (context.FindEmotion(code) == nullptr) continue;  // an unknown emoji keeps its bytes
    out.append(in, copied, pos - copied);
    for (wchar_t c : code) out.push_back(static_cast<char>(c));  // ASCII only
    copied = from;
    replaced = true;
  }
  out.append(in, copied, std::string::npos);
  return replaced;
}

bool SplitEmotionParts(const ChatContentContext& context, const CSessionMessagePart& part,
                       std::vector<CSessionMessagePart>& out) {
  if (part.kind == MESSAGE_PART_IMAGE) {
    const std::wstring* code = context.FindEmotion(part.text);
    if (code == nullptr) {
      out.push_back(part);
      return false;
    }
    CSessionMessagePart text;
    text.kind = MESSAGE_PART_TEXT;
    text.text = *code;
    text.link = kEmotionLink;
    out.push_back(std::move(text));
    return true;
  }
  if (part.kind != MESSAGE_PART_TEXT) return false;

  // First the codes, then the parts, so that the list grows once.
  struct Code {
    size_t begin, end;  // the brackets' places
    const std::wstring* image;
  };
  std::vector<Code> codes;
  const std::wstring& text = part.text;
  const size_t n = text.size();
  size_t close = 0;          // the next "]" at or after the search point, or n
  bool close_known = false;  // whether `close` is valid for the current search point
  for (size_t i = 0; i < n; ++i) {
    const wchar_t* open = std::wmemchr(text.data() + i, L'[', n - i);
    if (open == nullptr) break;
    i = static_cast<size_t>(open - text.data());
    // The next "]" after at least one character. It is found once and reused
    // by every "[" before it, so a text of many "[" stays one pass.
    if (!close_known || close < i + 2) {
      const wchar_t* hit = i + 2 <= n ? std::wmemchr(text.data() + i + 2, L']', n - i - 2) : nullptr;
      close = hit != nullptr ? static_cast<size_t>(hit - text.data()) : n;
      close_known = true;
    }
    if (close >= n) break;  // no "]" further on: nothing after this is a code
    const std::wstring* image = context.FindEmotion(std::wstring_view(text).substr(i, close - i + 1));
    if (image == nullptr) continue;  // scanning goes on at the next character
    codes.push_back({i, close, image});
    i = close;
  }

  const size_t before = out.size();
  out.reserve(before + 2 * codes.size() + 1);
  size_t piece = 0;  // start of the text not yet output
  for (const Code& code : codes) {
    if (code.begin > piece) AppendTextPart(out, text, piece, code.begin);
    CSessionMessagePart& emotion = out.emplace_back();
    emotion.kind = MESSAGE_PART_IMAGE;
    emotion.text = *code.image;
    emotion.link = EmotionLink();
    piece = code.end + 1;
  }
  if (piece < n || out.size() == before) AppendTextPart(out, text, piece, n);
  return true;
}

}  // namespace chat_content
