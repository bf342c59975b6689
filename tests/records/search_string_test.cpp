// Search texts of members and sessions.
#include <gtest/gtest.h>

#include "records/search_string.h"

namespace {

const std::string kChang = "\xE9\x95\xBF";  // "chang|zhang"
const std::string kLi = "\xE6\x9D\x8E";     // "li"

// Eight fields are joined by commas: the name, its full readings, its first letters, the position,
// then phone, ext_phone, mobile and short_phone. A character with two readings doubles the
// alternatives, each closed by '|', so the name here gives lichang|lizhang| and lc|lz|. The email
// is set only to show that it stays out.
TEST(BuildUserSearchString, JoinsNameKeysAndPhoneFields) {
  uiadaptor::CompanyUserData user;
  user.username = kLi + kChang;
  user.position = "经理";
  user.phone = "010-1";
  user.ext_phone = "88";
  user.mobile = "13800000000";
  user.short_phone = "6";
  user.email = "not@included";
  EXPECT_EQ(util::BuildUserSearchString(user),
            kLi + kChang + ",lichang|lizhang|,lc|lz|,经理,010-1,88,13800000000,6");

  uiadaptor::CompanyUserData empty;
  // Eight empty fields still keep their seven commas.
  EXPECT_EQ(util::BuildUserSearchString(empty), ",,,,,,,");
}

TEST(BuildSessionSearchString, AddsTheGeneratedNameOnlyForOwnNames) {
  uiadaptor::SessionData session;
  session.name = "Team";
  session.generated_name = kLi + "," + kChang;
  session.name_is_generated = false;
  // The block for the own name is followed directly by the block for the generated name, with no
  // comma between them. The comma inside the generated name survives in its readings.
  EXPECT_EQ(util::BuildSessionSearchString(session),
            "Team,Team|,Team|" + kLi + "," + kChang + ",li,chang|li,zhang|,l,c|l,z|");

  session.name = session.generated_name;
  session.name_is_generated = true;
  EXPECT_EQ(util::BuildSessionSearchString(session),
            kLi + "," + kChang + ",li,chang|li,zhang|,l,c|l,z|");

  uiadaptor::SessionData unnamed;
  unnamed.name_is_generated = true;
  EXPECT_EQ(util::BuildSessionSearchString(unnamed), ",,");
}

}  // namespace
