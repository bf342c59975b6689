/*
 * Checks how the client's command line is read into two flags and two folder texts, and how such a
 * text then becomes a full path. The first test compares whole parse results against a table of
 * lines; the second calls the folder helpers directly with fixed base folders.
 */
#include <gtest/gtest.h>

#include "control/client_command_line.h"

namespace ctrl = orv::winclient::ui::ctrl;

TEST(CommandLine, MarkersAndKeysAreFoundAnywhere) {
  struct Case {
    const char* line;
    bool portable, singleton;
    const char* user;
    const char* temp;
  };
  // Markers match by case even inside a longer word, as in "x--portablex". A folder counts only
  // between two quotes, so a missing opening or closing one leaves it empty, and of two userdir
  // values the first wins.
  const Case cases[] = {
      {"", false, false, "", ""},
      {"--portable", true, false, "", ""},
      {"x--portablex --singleton", true, true, "", ""},
      {"--PORTABLE", false, false, "", ""},
      {"--portable userdir=\"DIR/a b\"", true, false, "DIR/a b", ""},
      {"--portable userdir=\"\" tempdir=\"t\"", true, false, "", "t"},
      {"--portable userdir=\"abc", true, false, "", ""},
      {"userdir=\"first\" userdir=\"second\" --portable", true, false, "first", ""},
      {"userdir=first\" --portable", true, false, "", ""},
      {"tempdir=\"/abs/t\" userdir=\"u\"", false, false, "u", "/abs/t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ctrl::ClientCommandLine parsed = ctrl::ParseClientCommandLine(c.line);
    EXPECT_EQ(parsed.portable, c.portable);
    EXPECT_EQ(parsed.singleton, c.singleton);
    EXPECT_EQ(parsed.user_dir, c.user);
    EXPECT_EQ(parsed.temp_dir, c.temp);
  }
}

TEST(CommandLine, FoldersJoinWithOneSlash) {
  // An empty folder gives the third argument unchanged, a relative one is joined to the second,
  // and an absolute one ignores both.
  EXPECT_EQ(ctrl::ResolveClientFolder("", "/inst/App", "/home/u/Documents/Orvane"), "/home/u/Documents/Orvane");
  EXPECT_EQ(ctrl::ResolveClientFolder("data", "/inst/App", "x"), "/inst/App/data");
  EXPECT_EQ(ctrl::ResolveClientFolder("/abs/d", "/inst/App", "x"), "/abs/d");
  // Slashes on both sides of the seam collapse into one, yet a base of "/" keeps its own.
  EXPECT_EQ(ctrl::JoinFolder("/tmp/", "Orvane"), "/tmp/Orvane");
  EXPECT_EQ(ctrl::JoinFolder("/tmp//", "/Orvane"), "/tmp/Orvane");
  EXPECT_EQ(ctrl::JoinFolder("/", "Orvane"), "/Orvane");
}
