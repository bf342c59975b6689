// Any bytes through the four-byte character walk and the emoji encoding: the
// walk never reads past the end, finds only whole characters in order, and
// the encoding replaces exactly the known ones.
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emotion_fuzz_support.h"
#include "facade/emotion_codes.h"

namespace {

using fuzz_support::Check;

// The map knows U+1F600 and, for each lead byte, the character lead 80 80 81
// (most of them no real code point: the walk does not decode).
bool IsKnown(uint32_t value) { return value == 0xF09F9880 || (value & 0x00FFFFFF) == 0x808081; }

const chat_content::ChatContentContext& Context() {
  static const chat_content::ChatContentContext context = [] {
    chat_content::ChatContentContext c;
    auto map = std::make_shared<std::map<std::wstring, std::wstring>>();
    (*map)[L"[&F09F9880]"] = L"/e/grin.png";
    for (uint32_t lead = 0xF0; lead <= 0xF7; ++lead) {
      wchar_t code[16];
      std::swprintf(code, 16, L"[&%08X]", (lead << 24) | 0x808081u);
      (*map)[code] = L"/e/x.png";
    }
    c.emotions = std::make_shared<const chat_content::EmotionTable>(std::move(*map));
    return c;
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the end shows under AddressSanitizer.
  std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);

  std::vector<std::pair<size_t, uint32_t>> found;
  size_t from = 0;
  uint32_t value = 0;
  for (int64_t at; (at = chat_content::FindNextFourByteChar(bytes.get(), size, from, &value)) >= 0;) {
    const size_t pos = static_cast<size_t>(at);
    Check(pos >= from && pos + 4 <= size);
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.get()) + pos;
    Check(u[0] >= 0xF0 && u[0] <= 0xF7);
    for (int k = 1; k < 4; ++k) Check((u[k] & 0xC0) == 0x80);
    Check(value == ((uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3]));
    found.emplace_back(pos, value);
    from = pos + 4;
  }

  const std::string in(bytes.get(), size);
  std::string out;
  const bool replaced = chat_content::EncodeEmojiChars(Context(), in, out);
  // Rebuild the expected text from the walk.
  std::string expected;
  size_t copied = 0;
  bool any = false;
  for (const auto& [pos, v] : found) {
    if (!IsKnown(v)) continue;
    char code[16];
    std::snprintf(code, sizeof code, "[&%08X]", v);
    expected.append(in, copied, pos - copied);
    expected += code;
    copied = pos + 4;
    any = true;
  }
  expected.append(in, copied, std::string::npos);
  Check(out == expected);
  Check(replaced == any);
  return 0;
}
