// Pinyin keys: splitting a name into readings, combining them within the
// budget, and the reading table's form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/pinyin_keys.h"
#include "records/pinyin_table.h"

namespace {

struct Keys {
  std::string full, initials;
};

Keys Of(const std::string& name, unsigned limit = 250) {
  Keys k;
  PinyinKeys(name, k.full, k.initials, limit);
  return k;
}

const std::string kChang = "\xE9\x95\xBF";  // U+957F, "chang|zhang"
const std::string kLi = "\xE6\x9D\x8E";     // U+674E, "li"

TEST(PinyinTable, HasTheDocumentedFormAndExamples) {
  struct { unsigned cp; const char* readings; } examples[] = {
      {0x4E00, "yi"}, {0x4E01, "ding|zheng"}, {0x4E07, "wan|mo"}, {0x4E2D, "zhong"},
      {0x957F, "chang|zhang"}};
  for (auto e : examples) EXPECT_STREQ(kPinyinReadings[e.cp - kPinyinFirstCodePoint], e.readings);
  ASSERT_EQ(kPinyinReadingCount, 20902u);
  for (unsigned i = 0; i < kPinyinReadingCount; ++i) {
    const char* entry = kPinyinReadings[i];
    size_t length = std::strlen(entry);
    ASSERT_GT(length, 0u) << i;
    ASSERT_LE(length, 22u) << i;
    int readings = 1;
    for (const char* p = entry; *p; ++p) {
      ASSERT_TRUE((*p >= 'a' && *p <= 'z') || *p == '|') << i;
      if (*p == '|') ++readings;
    }
    ASSERT_LE(readings, 6) << i;
    EXPECT_NE(entry[0], '|');
    EXPECT_NE(entry[length - 1], '|');
  }
}

TEST(PinyinKeys, Examples) {
  struct { std::string name; const char* full; const char* initials; } cases[] = {
      {"Tom", "Tom|", "Tom|"},
      {"", "", ""},
      {kChang, "chang|zhang|", "c|z|"},
      {"\xE4\xB8\xAD" + kLi, "zhongli|", "zl|"},                            // 中李
      {"\xEF\xBC\xA1\xE3\x80\x80" + kLi + "\xEF\xBD\x9E", "li|", "l|"},      // full-width A, ideographic space, ~
      {"\xEF\xBC\xA1\xE3\x80\x80", "", ""},                                  // nothing left
      {"Li" + kChang, "Lichang|Lizhang|", "Lic|Liz|"},
      {"a b-1", "a b-1|", "a b-1|"},
      {"\xC3\xA9" + kLi, "\xC3\xA9li|", "l|"},                               // two-byte char: own bytes
      {"\xE2\x82\xAC" "x", "\xE2\x82\xAC" "x|", "x|"},                     // other three-byte char
      {"\xF0\x9F\x98\x80" + kLi, "\xF0\x9F\x98\x80li|", "l|"},               // four-byte char
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Keys k = Of(c.name);
    EXPECT_EQ(k.full, c.full);
    EXPECT_EQ(k.initials, c.initials);
  }
}

TEST(PinyinKeys, WalkStopsAtBytesThatCannotStartACharacter) {
  struct { std::string name; const char* full; } cases[] = {
      {kLi + "\x80" + kLi, "li|"},                       // continuation byte
      {kLi + "\xFE" + kLi, "li|"},
      {kLi + "\xFF", "li|"},
      {kLi + "\xE6\x9D", "li|"},                         // cut off at the end
      {kLi + std::string("\xE6\0\x8E", 3) + kLi, "li|"}, // zero byte inside a sequence
      {kLi + std::string("\0", 1) + kLi, "li|"},         // zero byte ends the text
      {"\x80" + kLi, ""},
  };
  for (const auto& c : cases) {
    Keys k = Of(c.name);
    EXPECT_EQ(k.full, c.full);
  }
}

TEST(PinyinKeys, AppendsWithoutClearing) {
  Keys k{"old|", "o|"};
  PinyinKeys(kChang, k.full, k.initials, 250);
  EXPECT_EQ(k.full, "old|chang|zhang|");
  EXPECT_EQ(k.initials, "o|c|z|");
}

TEST(PinyinKeys, BudgetEndsTheWalkAndLimitEndsTheText) {
  // Four polyphones: each full combination is 20 bytes, each initials one 4.
  const std::string name = kChang + kChang + kChang + kChang;
  // limit 10, budget 20: the second full combination crosses the budget but
  // the first key already takes the text past the limit.
  Keys k = Of(name, 10);
  EXPECT_EQ(k.full, "changchangchangchang|");
  // Initials: 6 combinations are produced (4+4+4+4+4 = 20, the sixth crosses);
  // the text stops after the third key (15 > 10).
  EXPECT_EQ(k.initials, "cccc|cccz|cczc|");

  // Limit 0 gives at most one key in each text.
  k = Of(name, 0);
  EXPECT_EQ(k.full, "changchangchangchang|");
  EXPECT_EQ(k.initials, "cccc|");

  // A generous limit gives every combination.
  k = Of(kChang + kChang, 250);
  EXPECT_EQ(k.full, "changchang|changzhang|zhangchang|zhangzhang|");
  EXPECT_EQ(k.initials, "cc|cz|zc|zz|");
}

// Combination `n` of a run of "chang|zhang": binary counting, c = 0, z = 1,
// the last character varying fastest.
std::string Combination(int chars, unsigned long n, bool initials) {
  std::string s;
  for (int c = chars - 1; c >= 0; --c) {
    bool z = (n >> c) & 1u;
    s += initials ? (z ? "z" : "c") : (z ? "zhang" : "chang");
  }
  return s;
}

TEST(PinyinKeys, LongNameOfPolyphonesStaysWithinItsBudget) {
  const int chars = 30;
  std::string name;
  for (int i = 0; i < chars; ++i) name += kChang;
  Keys k = Of(name, 250);
  // Full: 150 bytes a combination; two keys take the text past 250.
  EXPECT_EQ(k.full, Combination(chars, 0, false) + "|" + Combination(chars, 1, false) + "|");
  // Initials: 30 bytes a combination (17 produced within the budget of 500);
  // nine keys of 31 bytes take the text past 250.
  std::string expected;
  for (unsigned long n = 0; n < 9; ++n) expected += Combination(chars, n, true) + "|";
  EXPECT_EQ(k.initials, expected);
}

TEST(PinyinKeys, HugeNamesCostOneCombination) {
  std::string name;
  for (int i = 0; i < 20000; ++i) name += kChang;
  Keys k = Of(name, 250);
  EXPECT_EQ(k.full.size(), 20000u * 5 + 1);
  EXPECT_EQ(k.initials.size(), 20000u + 1);
}

}  // namespace
