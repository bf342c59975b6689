// Bracket-heavy text through the emotion split: the parts give the text back
// whole, in order; every emotion part is a known code; no empty text piece
// stands between parts; an emotion image turns back into its code.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emotion_fuzz_support.h"
#include "facade/emotion_codes.h"

namespace {

using fuzz_support::Check;

const chat_content::ChatContentContext& Context() {
  static const chat_content::ChatContentContext context = [] {
    chat_content::ChatContentContext c;
    c.emotions = fuzz_support::CodeTable({L"[a]", L"[ab]", L"[[a]", L"[a[b]", L"[微笑]", L"[&F09F9880]", L"[]]"}, L".png");
    return c;
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes 0 to 5 stand for the brackets and the code letters, so that short
  // inputs are dense in candidates; others are themselves.
  static const wchar_t kAlphabet[] = {L'[', L']', L'a', L'b', L'微', L'笑'};
  std::wstring text;
  for (size_t i = 0; i < size; ++i) text.push_back(data[i] < 6 ? kAlphabet[data[i]] : static_cast<wchar_t>(data[i]));

  const chat_content::ChatContentContext& context = Context();
  CSessionMessagePart part;
  part.kind = MESSAGE_PART_TEXT;
  part.text = text;
  std::vector<CSessionMessagePart> parts;
  Check(chat_content::SplitEmotionParts(context, part, parts));
  Check(!parts.empty());
  std::wstring joined;
  for (size_t k = 0; k < parts.size(); ++k) {
    const CSessionMessagePart& p = parts[k];
    if (p.kind == MESSAGE_PART_TEXT) {
      Check(p.link.empty());
      Check(!p.text.empty() || parts.size() == 1);
      if (k > 0) Check(parts[k - 1].kind != MESSAGE_PART_TEXT);  // text pieces are never split apart
      joined += p.text;
      continue;
    }
    Check(p.kind == MESSAGE_PART_IMAGE && p.link == chat_content::kEmotionLink);
    const std::wstring* code = context.FindEmotion(p.text);
    Check(code != nullptr && context.FindEmotion(*code) != nullptr && *context.FindEmotion(*code) == p.text);
    joined += *code;
    // Back into its code, as a sent emotion is.
    std::vector<CSessionMessagePart> back;
    Check(chat_content::SplitEmotionParts(context, p, back));
    Check(back.size() == 1 && back[0].kind == MESSAGE_PART_TEXT && back[0].text == *code);
  }
  Check(joined == text);
  return 0;
}
