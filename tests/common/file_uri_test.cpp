// File addresses of local paths, both ways.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/file_uri.h"

namespace {

// An empty path means the address must be refused.
struct UriCase {
  const char* uri;
  std::optional<std::string> path;
};

TEST(FileUriToPath, DecodesLocalFileAddressesOnce) {
  // A raw "?" stays part of the path, while a raw "#" refuses the whole address. The host may be
  // absent, empty or localhost in any letter case; another host is refused, even one that merely
  // begins with localhost.
  const UriCase cases[] = {
      {"file:///x/a.png", "/x/a.png"},
      {"file://localhost/x/a.png", "/x/a.png"},
      {"file://LocalHost/x/a.png", "/x/a.png"},
      {"FILE:///x/a.png", "/x/a.png"},
      {"file:/x/a.png", "/x/a.png"},  // no authority at all
      {"file:///x/a%20b.png", "/x/a b.png"},
      {"file:///x/%2541", "/x/%41"},  // once, not twice
      {"file:///x/a?b.png", "/x/a?b.png"},
      {"file:///x/%E4%B8%AD.png", "/x/\xE4\xB8\xAD.png"},
      {"file:///", "/"},
      {"file:////x", "//x"},
      {"file:///x/%4", std::nullopt},
      {"file:///x/%", std::nullopt},
      {"file:///x/%zz", std::nullopt},
      {"file:///x/%00", std::nullopt},
      {"file:///x/a%2Fb", std::nullopt},  // "/" inside a name
      {"file:///x/a#b", std::nullopt},
      {"file://other/x", std::nullopt},
      {"file://localhost.example/x", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file://", std::nullopt},
      {"file:x/a.png", std::nullopt},
      {"file:", std::nullopt},
      {"http://h/p.png", std::nullopt},
      {"/x/a.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUriToPathUtf8(c.uri), c.path) << c.uri;
}

TEST(FileUriToPath, RefusesRawNulAndWidePathsThatAreNoUtf8) {
  // The length 13 is given because the text holds a NUL: 11 bytes before it, the NUL and "b".
  // Without it the string would end at "a".
  EXPECT_EQ(FileUriToPathUtf8(std::string("file:///x/a\0b", 13)), std::nullopt);
  // %FF decodes to a byte that cannot occur in UTF-8, so there is no wide path to return.
  EXPECT_EQ(FileUriToPath(L"file:///x/%FF.png"), std::nullopt);
  EXPECT_EQ(FileUriToPath(L"file:///x/%E4%B8%AD.png"), std::wstring(L"/x/\u4E2D.png"));
  // An unescaped character gives the same path as its escaped form above.
  EXPECT_EQ(FileUriToPath(L"file:///x/\u4E2D.png"), std::wstring(L"/x/\u4E2D.png"));
}

TEST(PathToFileUri, EscapesEverythingButUnreservedBytesAndSlashes) {
  EXPECT_EQ(PathToFileUri(L"/x/a b.png"), L"file:///x/a%20b.png");
  EXPECT_EQ(PathToFileUri(L"/x/a-b_c.d~e"), L"file:///x/a-b_c.d~e");
  EXPECT_EQ(PathToFileUri(L"/x/#%?&'\"+"), L"file:///x/%23%25%3F%26%27%22%2B");
  EXPECT_EQ(PathToFileUri(L"/\u4E2D"), L"file:///%E4%B8%AD");
  // A relative path has no file address, so the result is empty.
  EXPECT_EQ(PathToFileUri(L"x/a.png"), L"");
  EXPECT_EQ(PathToFileUri(L""), L"");
  EXPECT_EQ(PathToFileUriUtf8(std::string("/a\0b", 4)), "");
}

TEST(PathToFileUri, RoundTripsThroughFileUriToPath) {
  // "/x/%41.png" becomes "%2541" in the address and is decoded once, back to "%41". The last path
  // shows that doubled slashes and dot components are carried through, not resolved.
  const std::wstring paths[] = {
      L"/x/a b.png",      L"/x/a#1.png",    L"/x/100%.png",       L"/x/why?.png",
      L"/\u4E2D\u6587/\u56FE.jpg", L"/x/\"q\" 'r'.png", L"/x/a&b;c=d,e.png", L"/",
      L"/x/\U0001F600.png", L"/x/%41.png",   L"/x//y/./z/../w",
  };
  for (const auto& path : paths) EXPECT_EQ(FileUriToPath(PathToFileUri(path)), path);
}

}  // namespace
