// The two stored forms of id lists and the shared reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/id_list.h"

namespace {

// Feeds fixed texts to the shared reader and fixed lists to the two writers, then reads the
// writers' output back; both forms parse alike because an empty piece, such as the one after a
// trailing comma, adds no id.
TEST(IdList, ReadsBothStoredForms) {
  struct { const char* text; std::vector<int> ids; } cases[] = {
      {"", {}},
      {"12,34,", {12, 34}},
      {"12,34", {12, 34}},
      {"7", {7}},
      {"7,", {7}},
      {",", {}},
      {"2147483647,", {2147483647}},
  };
  for (const auto& c : cases) EXPECT_EQ(util::ParseIdList(c.text), c.ids) << c.text;
}

// A piece counts only when all of it is a number that fits an int: 12abc is not read as 12, and
// 2147483648, one above the maximum, is dropped rather than clamped.
TEST(IdList, SkipsJunkPiecesAndKeepsTheRest) {
  struct { const char* text; std::vector<int> ids; } cases[] = {
      {"3,x,7,", {3, 7}},
      {"3,,7", {3, 7}},
      {",,5,", {5}},
      {"1,99999999999,2", {1, 2}},
      {"1,2147483648,2", {1, 2}},
      {"1,12abc,2", {1, 2}},
      {"1,-,2", {1, 2}},
      {"1,4.5,2", {1, 2}},
      {"x,y,z", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(util::ParseIdList(c.text), c.ids) << c.text;
}

TEST(IdList, WritesTheTwoForms) {
  EXPECT_EQ(util::FormatMemberIdList({12, 34}), "12,34,");
  EXPECT_EQ(util::FormatMemberIdList({}), "");
  EXPECT_EQ(util::FormatIdList({12, 34}), "12,34");
  EXPECT_EQ(util::FormatIdList({5}), "5");
  EXPECT_EQ(util::FormatIdList({}), "");
  std::vector<int> ids = {1, 22, 333};
  EXPECT_EQ(util::ParseIdList(util::FormatMemberIdList(ids)), ids);
  EXPECT_EQ(util::ParseIdList(util::FormatIdList(ids)), ids);
}

}  // namespace
