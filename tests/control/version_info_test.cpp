/*
 * Checks how OvVersionInfo reads one ini file for the company and one for the version, using real
 * files in a temporary folder. A case writes the files or leaves them out, calls the loaders, then
 * compares both what the getters return and the strings they fill in. Some strings start with text
 * such as "kept", so that an output left alone can be told from one that was written.
 */
#include <gtest/gtest.h>

#include "control/ov_version_info.h"
#include "platform/codepage/utf8.h"
#include "temp_folder.h"

namespace {

using control_test::ReadText;
using control_test::TempFolder;
using control_test::WriteText;
using orv::winclient::ui::ctrl::OvVersionInfo;

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

TEST(OvVersionInfoFiles, MissingFilesAreCreatedWithTheDefaults) {
  TempFolder dir;
  OvVersionInfo info;
  // False means that the file was missing, although the same call has created it, so the getters
  // below still succeed.
  EXPECT_FALSE(info.LoadCompanyInfo(W(dir / "company.ini")));
  EXPECT_FALSE(info.LoadVersionInfo(W(dir / "version.ini")));
  EXPECT_EQ(ReadText(dir / "company.ini"), "[INFOMATION]\nCOMPANY_NAME=Orvane\nCOMPANY_ID=0\n");
  EXPECT_EQ(ReadText(dir / "version.ini"), "[VERSION]\nVERSION_NAME=1.0\nVERSION_ID=0\n");

  std::wstring name, id, version = L"x", version_id = L"x";
  EXPECT_TRUE(info.GetCompanyName(name));
  EXPECT_TRUE(info.GetCompanyId(id));
  EXPECT_TRUE(info.GetVersionName(version));
  EXPECT_TRUE(info.GetVersionId(version_id));
  EXPECT_EQ(name, L"Orvane");
  EXPECT_EQ(id, L"0");
  EXPECT_EQ(version, L"1.0");
  EXPECT_EQ(version_id, L"0");

  // Loaded again, the files are found as they are and not rewritten.
  EXPECT_TRUE(info.LoadCompanyInfo(W(dir / "company.ini")));
  EXPECT_TRUE(info.LoadVersionInfo(W(dir / "version.ini")));
}

TEST(OvVersionInfoFiles, DefaultMarkerEmptyAndAbsentKeys) {
  TempFolder dir;
  // The comment line and the CR LF ends would show up in the comparison below if loading wrote the
  // file again.
  const std::string company = "; ours\r\n[INFOMATION]\r\nCOMPANY_NAME=DEFAULT\r\nCOMPANY_ID=\r\n";
  WriteText(dir / "company.ini", company);
  WriteText(dir / "version.ini", "[VERSION]\nVERSION_NAME=2.3\n");
  OvVersionInfo info;
  EXPECT_TRUE(info.LoadCompanyInfo(W(dir / "company.ini")));
  EXPECT_TRUE(info.LoadVersionInfo(W(dir / "version.ini")));
  EXPECT_EQ(ReadText(dir / "company.ini"), company);  // byte for byte

  std::wstring name, id, version, version_id = L"kept";
  EXPECT_TRUE(info.GetCompanyName(name));
  EXPECT_EQ(name, L"Orvane");
  // A key with an empty value makes the getter return false, yet the default is still filled in.
  EXPECT_FALSE(info.GetCompanyId(id));
  EXPECT_EQ(id, L"0");
  EXPECT_TRUE(info.GetVersionName(version));
  EXPECT_EQ(version, L"2.3");
  // The version getter differs here: without the key it returns false and leaves the caller's
  // string alone.
  EXPECT_FALSE(info.GetVersionId(version_id));
  EXPECT_EQ(version_id, L"kept");
  EXPECT_EQ(ReadText(dir / "version.ini"), "[VERSION]\nVERSION_NAME=2.3\n");
}

TEST(OvVersionInfoFiles, AnEmptyPathWritesNothingAndReadsTheDefaults) {
  OvVersionInfo info;
  EXPECT_FALSE(info.LoadCompanyInfo(L""));
  std::wstring name, version = L"kept";
  EXPECT_FALSE(info.GetCompanyName(name));
  EXPECT_EQ(name, L"Orvane");
  EXPECT_FALSE(info.GetVersionName(version));
  EXPECT_EQ(version, L"kept");
  EXPECT_EQ(&OvVersionInfo::GetInstance(), &OvVersionInfo::GetInstance());
}

}  // namespace
