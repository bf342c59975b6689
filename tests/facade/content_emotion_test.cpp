// Four-byte characters, emoji codes and the emotion split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_fixture.h"
#include "facade/emotion_codes.h"

using namespace chat_content;
using namespace content_test;

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // known to the map
const std::string kWave = "\xF0\x9F\x91\x8B";  // not known

ChatContentContext MapOnly() {
  ChatContentContext context;
  context.emotions = TestEmotions();
  return context;
}

TEST(FindNextFourByteChar, WalksCharactersAndStopsAtTheEnd) {
  struct Case {
    std::string bytes;
    size_t start;
    int64_t offset;
    uint32_t value;
  } cases[] = {
      {"abc" + kGrin + "d", 0, 3, 0xF09F9880},
      {"\xC3\xA9\xE4\xB8\xAD" + kWave, 0, 5, 0xF09F918B},  // two- and three-byte characters skipped whole
      {kGrin + kWave, 1, -1, 0},  // from inside a character: four skipped, then too few remain
      {kGrin + kWave, 4, 4, 0xF09F918B},
      {"plain ascii", 0, -1, 0},
      {"", 0, -1, 0},
      {kGrin, 5, -1, 0},                                  // start past the end
      // A lead without its continuation bytes skips four bytes, the grin among them.
      {"\xE4x" + std::string("yz") + kGrin, 0, 4, 0xF09F9880},
      {"\xC3" "abc" + kGrin, 0, 4, 0xF09F9880},
      {"\x80\x80\x80\x80" + kGrin, 0, 4, 0xF09F9880},       // stray continuations
      {"\xF8\x9F\x98\x80" + kGrin, 0, 4, 0xF09F9880},       // no lead above 0xF7
      {"\xC3" + kGrin, 0, -1, 0},                           // the four skipped bytes swallow the grin's lead
      // Near the end: fewer than four bytes after a bad byte end the search.
      {"ab\xF0\x9F\x98", 0, -1, 0},
      {"ab\xC3", 0, -1, 0},
      {"\xF0\x9F\x98", 0, -1, 0},
  };
  for (const Case& c : cases) {
    // An exact-size copy, so reading one byte past would show under ASan.
    std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    uint32_t value = 0;
    const int64_t got = FindNextFourByteChar(bytes.data(), bytes.size(), c.start, &value);
    EXPECT_EQ(got, c.offset) << testing::PrintToString(c.bytes) << " from " << c.start;
    if (c.offset >= 0) {
      EXPECT_EQ(value, c.value) << testing::PrintToString(c.bytes);
    }
  }
  EXPECT_EQ(FindNextFourByteChar(nullptr, 0, 0, nullptr), -1);
}

TEST(EncodeEmojiChars, KnownEmojiBecomeTheirCodesOthersKeepTheirBytes) {
  const ChatContentContext context = MapOnly();
  struct Case {
    std::string in, out;
    bool replaced;
  } cases[] = {
      {"hi " + kGrin, "hi [&F09F9880]", true},
      {kGrin + kWave + kGrin, "[&F09F9880]" + kWave + "[&F09F9880]", true},
      {kWave, kWave, false},
      {"中文 text", "中文 text", false},
      {"", "", false},
      {"\xF0\x9F\x98", "\xF0\x9F\x98", false},  // cut short: copied as it is
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(EncodeEmojiChars(context, c.in, out), c.replaced) << testing::PrintToString(c.in);
    EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
  }
  std::string out;
  EXPECT_FALSE(EncodeEmojiChars(ChatContentContext(), kGrin, out));  // no map: nothing is known
  EXPECT_EQ(out, kGrin);
}

// The parts as "t:text" and "e:image" (an emotion image), joined by "|".
std::wstring Describe(const std::vector<CSessionMessagePart>& parts) {
  std::wstring out;
  for (const CSessionMessagePart& p : parts) {
    if (!out.empty()) out += L"|";
    if (p.kind == MESSAGE_PART_TEXT && p.link.empty()) out += L"t:" + p.text;
    else if (p.kind == MESSAGE_PART_TEXT) out += L"c:" + p.text + L"," + p.link;
    else if (p.kind == MESSAGE_PART_IMAGE && p.link == kEmotionLink) out += L"e:" + p.text;
    else out += L"?:" + p.text;
  }
  return out;
}

TEST(SplitEmotionParts, TextIsCutAtKnownCodesOnly) {
  const ChatContentContext context = MapOnly();
  const std::wstring smile = std::wstring(L"e:") + kSmileImage;
  struct Case {
    std::wstring text, parts;
  } cases[] = {
      {L"hi[smile]there", L"t:hi|" + smile + L"|t:there"},
      {L"[smile]", smile},
      {L"[smile][smile]", smile + L"|" + smile},
      {L"a[大笑]b", L"t:a|e:/skin/emotion/laugh.gif|t:b"},
      {L"[x]", L"t:[x]"},
      {L"ab[", L"t:ab["},
      {L"a[]b", L"t:a[]b"},
      {L"[]smile]", L"t:[]smile]"},               // "[]" holds nothing, then "[]smile]" is unknown
      {L"[[smile]", L"t:[|" + smile},              // after an unknown "[" the next character starts again
      {L"[smile", L"t:[smile"},
      {L"x]smile[", L"t:x]smile["},
      {L"[&F09F9880]!", std::wstring(L"e:") + kGrinImage + L"|t:!"},
      {L"", L"t:"},
  };
  for (const Case& c : cases) {
    CSessionMessagePart part;
    part.kind = MESSAGE_PART_TEXT;
    part.text = c.text;
    std::vector<CSessionMessagePart> out;
    EXPECT_TRUE(SplitEmotionParts(context, part, out)) << N(c.text);
    EXPECT_EQ(Describe(out), c.parts) << N(c.text);
  }
}

TEST(SplitEmotionParts, EmotionImagesTurnBackIntoCodesOtherPartsStay) {
  const ChatContentContext context = MapOnly();
  std::vector<CSessionMessagePart> out;
  CSessionMessagePart emotion{MESSAGE_PART_IMAGE, L"id", kSmileImage, L""};
  EXPECT_TRUE(SplitEmotionParts(context, emotion, out));
  CSessionMessagePart picture{MESSAGE_PART_IMAGE, L"id2", L"/home/u/photo.jpg", L"/home/u/photo.jpg"};
  EXPECT_FALSE(SplitEmotionParts(context, picture, out));
  CSessionMessagePart voice{MESSAGE_PART_VOICE, L"", L"voice", L""};
  EXPECT_FALSE(SplitEmotionParts(context, voice, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Describe(out), L"c:[smile],[emoj]|?:/home/u/photo.jpg");
  EXPECT_EQ(out[1].id, L"id2");
  EXPECT_EQ(out[1].link, L"/home/u/photo.jpg");
}

// Many "[" with no "]" after them, or with one far away, stay one pass: a
// search per "[" to the end of the text, or a candidate copied or hashed
// whole, would take minutes here. The table holds codes of every length up
// to 400 that begin with "[[", the shape of the flood's candidates.
TEST(SplitEmotionParts, BracketFloodsStayLinear) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs = {{L"[smile]", kSmileImage}};
  for (size_t n = 1; n <= 400; ++n) pairs.emplace_back(std::wstring(n, L'[') + L"x]", L"/e/" + std::to_wstring(n));
  ChatContentContext context;
  context.emotions = EmotionTable::BothWays(pairs);
  const std::wstring flood(1000000, L'[');
  for (const std::wstring& text : {std::wstring(2000000, L'['), flood + L"x]" + L"[smile]", flood + L"y]" + L"[smile]"}) {
    CSessionMessagePart part{MESSAGE_PART_TEXT, L"", text, L""};
    std::vector<CSessionMessagePart> out;
    EXPECT_TRUE(SplitEmotionParts(context, part, out));
    ASSERT_FALSE(out.empty());
    if (text.back() == L']') {
      EXPECT_TRUE(out.back().text == kSmileImage);
    } else {
      EXPECT_TRUE(out.size() == 1 && out[0].text == text);  // no "]": the text stays whole
    }
  }
}

}  // namespace
