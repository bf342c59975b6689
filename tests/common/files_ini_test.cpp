// CIniFile over real files.
#include <gtest/gtest.h>

#include <string>

#include "common/ini_file.h"
#include "platform/codepage/utf8.h"
#include "tests/platform/test_temp_dir.h"

namespace {

TEST(CIniFile, ReadsMissingEmptyAndSentinelValuesAsNothing) {
  TestTempDir dir;
  const std::string path = dir.File("setting.ini");
  // The file starts with a UTF-8 byte order mark, which must not hide the first section. Its
  // header is "Setting" while the lookup uses "setting", so section names match without regard to
  // case.
  TestTempDir::Write(path, "\xEF\xBB\xBF[Setting]\r\nLOG=1\r\nEmpty=\r\nBad=__ERROR__\r\n"
                           "Quoted=\" x \"\r\nLong=" + std::string(700, 'y') + "\r\n");
  CIniFile ini;
  ini.SetFileName(platform::Utf8ToWide(path));
  ini.SetSection(L"setting");
  struct Case {
    const wchar_t* key;
    int length;
    std::wstring value;
  };
  // Quoted loses its quotes but keeps the blanks inside, giving 3 characters. Long holds 700
  // characters and is cut to 519, and the returned length is that of the cut value.
  const Case cases[] = {{L"log", 1, L"1"},         {L"Empty", 0, L""},
                        {L"Bad", 0, L""},          {L"Missing", 0, L""},
                        {L"Quoted", 3, L" x "},    {L"Long", 519, std::wstring(519, L'y')}};
  for (const Case& c : cases) {
    // The old text shows that a lookup that finds nothing clears the output instead of leaving it.
    std::wstring value = L"stale";
    EXPECT_EQ(ini.ReadString(c.key, value), c.length) << platform::WideToUtf8(c.key);
    EXPECT_EQ(value, c.value) << platform::WideToUtf8(c.key);
  }
  ini.SetFileName(platform::Utf8ToWide(dir.File("absent.ini")));
  std::wstring value = L"stale";
  EXPECT_EQ(ini.ReadString(L"LOG", value), 0);
  EXPECT_EQ(value, L"");
}

TEST(CIniFile, DoesNothingWithoutAFileName) {
  CIniFile ini;
  ini.SetSection(L"s");
  // Unlike a missing file, a missing file name leaves the output as it was.
  std::wstring value = L"kept";
  EXPECT_EQ(ini.ReadString(L"k", value), 0);
  EXPECT_EQ(value, L"kept");
  EXPECT_EQ(ini.WriteString(L"k", L"v"), 0);
}

TEST(CIniFile, WritesReadBack) {
  TestTempDir dir;
  CIniFile ini;
  // The text would shorten to user.ini, but the folder before ".." does not exist, so the write
  // has to fail.
  ini.SetFileName(platform::Utf8ToWide(dir.File("sub-missing/../user.ini")));
  ini.SetSection(L"User");
  EXPECT_EQ(ini.WriteString(L"k", L"v"), 0);  // a path through a missing folder
  ini.SetFileName(platform::Utf8ToWide(dir.File("user.ini")));
  ASSERT_NE(ini.WriteString(L"Account", L"13800000000"), 0);
  // The line break is dropped on writing; kept, it would put "[x]" on its own line, where it would
  // read as a section header. What remains is 2 + 3 = 5 characters.
  ASSERT_NE(ini.WriteString(L"Name", L"张三\r\n[x]"), 0);
  std::wstring value;
  EXPECT_EQ(ini.ReadString(L"ACCOUNT", value), 11);
  EXPECT_EQ(value, L"13800000000");
  EXPECT_EQ(ini.ReadString(L"Name", value), 5);
  EXPECT_EQ(value, L"张三[x]");
}

}  // namespace
