/*
 * Checks the map that links chat emotion keys with image paths, in both directions, as built from
 * the buttons of a skin layout and from the emoji table. InitEmotionMap is run on files laid in a
 * temporary skin folder, while ScanEmotionLayout and ParseEmojiTable are also fed text directly to
 * pin their edge cases. The two sources fail differently: a missing layout fails the whole call
 * and leaves the map as it was, but a refused table costs only the emoji entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/emotion_map.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/service_log.h"
#include "temp_folder.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace orv::winclient::ui::ctrl;
using control_test::ReadText;
using control_test::WriteText;

const std::string kSourceSkin = std::string(ORV_SOURCE_DIR) + "/skin/";

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

// Each test works in the fixture's own skin folder, which starts without the layout and table; a
// test that needs the real ones copies them in with UseSkinFiles and may then overwrite either
// without touching the source tree.
struct EmotionMapTest : platform::ui::testing::UiFixture {
  void SetUp() override {
    UiFixture::SetUp();
    platform::ui::SetResourcePath(skin.string() + "/");  // as start-up sets it: ending in "/"
  }
  std::wstring Resource() const { return W(platform::ui::GetResourcePath()); }
  // The full path the map should hold for an emoji picture. Paths are compared as whole strings,
  // so the resource path must already end in "/" here.
  std::wstring Emoji(const std::string& file) const { return Resource() + L"emoj/mobile_emoji/" + W(file); }
  void UseSkinFiles() {
    WriteText((skin / "EmotionWnd.xml").string(), ReadText(kSourceSkin + "EmotionWnd.xml"));
    WriteText((skin / kEmojiTableFile).string(), ReadText(kSourceSkin + kEmojiTableFile));
  }
};

TEST_F(EmotionMapTest, TheSkinsLayoutAndTableGiveBothDirections) {
  UseSkinFiles();
  EmotionMap map;
  ASSERT_TRUE(InitEmotionMap(W((skin / "EmotionWnd.xml").string()), map));
  // Every pair is stored twice, key to image and image to key: 467 table rows give 934 entries and
  // 32 layout buttons give 64.
  EXPECT_EQ(map.size(), 934u + 2 * 32u);

  struct Row {
    std::wstring key;
    std::string file;
  } rows[] = {
      {L"[&F09F9884]", "smiles_01_01.png"},
      {L"[&F09F989C]", "smiles_02_01.png"},
      {L"[&F09F87A9F09F87AA]", "cars_07_03.png"},
      {L"[&F09F87AFF09F87B5]", "cars_06_05.png"},
      {L"[&C2A9]", "numbers_09_11.png"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    // Looked up with count first, because operator[] on a missing key would insert an empty entry
    // instead of failing.
    ASSERT_EQ(map.count(r.key), 1u);
    EXPECT_EQ(map[r.key], Emoji(r.file));
    EXPECT_EQ(map[Emoji(r.file)], r.key);
  }
  // The longest form among these rows: 2 characters of opening, 16 hex digits and 1 closing
  // bracket.
  EXPECT_EQ(std::wstring(L"[&F09F87AFF09F87B5]").size(), 19u);
  EXPECT_EQ(map[L"[微笑]"], Resource() + L"emotion/01.png");
  EXPECT_EQ(map[Resource() + L"emotion/01.png"], L"[微笑]");
}

TEST_F(EmotionMapTest, LayoutScanCases) {
  // A short made-up prefix, so the expected paths show plainly that the scan puts it before each
  // bkimage value, even an empty one.
  const std::wstring res = L"/s/";
  struct Case {
    const char* name;
    std::wstring layout;
    EmotionMap expected;
  } cases[] = {
      {"no buttons", L"<Window><Label tooltip=\"x\" bkimage=\"y\"/></Window>", {}},
      {"same tooltip twice: the key keeps the second image, both images the key",
       L"<Button tooltip=\"微笑\" bkimage=\"a.png\"/><Button tooltip=\"微笑\" bkimage=\"b.png\"/>",
       {{L"[微笑]", L"/s/b.png"}, {L"/s/a.png", L"[微笑]"}, {L"/s/b.png", L"[微笑]"}}},
      {"a button without an image ends the scan, the earlier ones stay",
       L"<Button tooltip=\"a\" bkimage=\"a.png\"/><Button tooltip=\"b\"/><Button name=\"c\"/>",
       {{L"[a]", L"/s/a.png"}, {L"/s/a.png", L"[a]"}}},
      {"image before tooltip: the tooltip pairs with the next image",
       L"<Button bkimage=\"x.png\" tooltip=\"t\"/><Button tooltip=\"u\" bkimage=\"y.png\"/>",
       {{L"[t]", L"/s/y.png"}, {L"/s/y.png", L"[t]"}}},
      {"a value without its closing quote ends the scan", L"<Button tooltip=\"a\" bkimage=\"a.png", {}},
      {"tooltip without its closing quote", L"<Button tooltip=\"a", {}},
      {"empty values", L"<Button tooltip=\"\" bkimage=\"\"/>", {{L"[]", L"/s/"}, {L"/s/", L"[]"}}},
  };
  // Each case starts from an empty map, so the comparison covers everything the scan added and
  // nothing left from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmotionMap map;
    ScanEmotionLayout(c.layout, res, &map);
    EXPECT_EQ(map, c.expected);
  }
}

TEST_F(EmotionMapTest, ALayoutWithoutButtonsGivesTheEmojiAlone) {
  UseSkinFiles();
  WriteText((skin / "Empty.xml").string(), "<Window/>");
  EmotionMap map;
  ASSERT_TRUE(InitEmotionMap(W((skin / "Empty.xml").string()), map));
  EXPECT_EQ(map.size(), 934u);
}

TEST_F(EmotionMapTest, AMissingLayoutShowsTheBoxAndLeavesTheMap) {
  UseSkinFiles();
  // Drops the service uses recorded so far, so the single box counted below can only come from
  // this call.
  platform::ui::ClearServiceUses();
  // An entry put in beforehand shows that the failing call neither clears the map nor adds to it.
  EmotionMap map = {{L"k", L"v"}};
  EXPECT_FALSE(InitEmotionMap(W((skin / "Missing.xml").string()), map));
  EXPECT_EQ(map, (EmotionMap{{L"k", L"v"}}));
  std::vector<Json::Value> boxes;
  for (const auto& e : platform::ui::ServiceUses("box"))
    if (e["what"].asString() == "open") boxes.push_back(e);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "Open EmotionXML File Failed！");
  EXPECT_EQ(boxes[0]["caption"].asString(), "Error");
  EXPECT_EQ(boxes[0]["icon"].asString(), "error");
}

TEST_F(EmotionMapTest, ARefusedTableLeavesTheEmojiOutAndKeepsTheButtons) {
  UseSkinFiles();
  const std::string good = ReadText(kSourceSkin + kEmojiTableFile);
  std::vector<EmojiRow> rows;
  std::string error;
  ASSERT_TRUE(ParseEmojiTable(good, &rows, &error)) << error;
  // The untouched table must parse first; otherwise the refusals below would prove nothing about
  // the single change made in each.
  ASSERT_EQ(rows.size(), 467u);
  int per_group[5] = {};
  for (const auto& r : rows)
    for (int g = 0; g < 5; ++g)
      if (r.file.rfind(std::string(kEmojiGroups[g].name) + "_", 0) == 0) ++per_group[g];
  // The five group counts add up to the 467 rows, so each row belongs to exactly one group by its
  // file name prefix.
  EXPECT_EQ(std::vector<int>(per_group, per_group + 5), (std::vector<int>{109, 135, 53, 101, 69}));

  // Changes the first match only. If `from` is not in the table, find gives npos and replace
  // throws, so a changed table cannot turn a case into a silent copy of the good text.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Bad {
    const char* name;
    std::string text;
  } bad[] = {
      {"a row missing", replace("smiles_01_02.png F09F988A\n", "")},
      {"a code twice", replace("F09F988A", "F09F9884")},
      {"lower case code", replace("F09F988A", "f09f988a")},
      {"five digits", replace("F09F988A", "F09F9")},
      {"a row more", good + "cars_07_04.png F09F8080\n"},
      {"no code", replace("smiles_01_02.png F09F988A", "smiles_01_02.png")},
      {"empty", ""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // `rows` still holds the 467 good rows when the first bad text goes in, so the empty check
    // shows that a refusal clears the output rather than leaving old or partial rows.
    EXPECT_FALSE(ParseEmojiTable(b.text, &rows, &error));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(error.empty());
  }

  // One missing row is enough to refuse the table as a whole: none of the remaining 466 emoji is
  // used, the call still succeeds, and the 32 buttons leave 64 entries.
  WriteText((skin / kEmojiTableFile).string(), bad[0].text);
  EmotionMap map;
  ASSERT_TRUE(InitEmotionMap(W((skin / "EmotionWnd.xml").string()), map));
  EXPECT_EQ(map.size(), 64u);
}

}  // namespace
