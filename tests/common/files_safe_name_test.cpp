// Safe local file names for names from outside, and the containment check that
// agrees with the object store's folder join.
#include <gtest/gtest.h>

#include <string>

#include "common/md5_util.h"
#include "common/safe_file_name.h"
#include "platform/codepage/utf8.h"
#include "store/oss_object_key.h"

namespace {

using util::IsPathInsideFolder;
using util::IsSafeFileName;
using util::MakeSafeFileName;

// The explicit length keeps the NUL and the "b" after it.
const std::string kNul("a\0b", 3);

TEST(SafeFileName, PassesOnlyOneHarmlessComponent) {
  // The limit counts bytes: 255 pass and 256 do not. "..." is an ordinary name, unlike "." and
  // "..". A backslash is refused like a slash, and so are control characters, including 0x7f.
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"x.jpg", true},
      {".hidden", true},
      {"...", true},
      {"a b (1).tar.gz", true},
      {"\xE4\xB8\xAD\xE6\x96\x87.png", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../x.jpg", false},
      {"a/b", false},
      {"a\\b", false},
      {"/x", false},
      {kNul, false},
      {"a\nb", false},
      {"a\tb", false},
      {"a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name;
}

TEST(SafeFileName, MapsOutsideNamesToTheirLastUsableComponent) {
  // Both kinds of slash separate components, and control characters are dropped from the last one.
  // When nothing usable is left, the name becomes the MD5 of the whole input: "x/.." hashes
  // "x/..", not just "..".
  const struct {
    std::string name;
    std::string mapped;
  } cases[] = {
      {"x.jpg", "x.jpg"},
      {"../../x.txt", "x.txt"},
      {"C:\\dir\\x.txt", "x.txt"},
      {"a\nb.txt", "ab.txt"},
      {"..", util::Md5Hex("..")},
      {".", util::Md5Hex(".")},
      {"", util::Md5Hex("")},
      {"dir/", util::Md5Hex("dir/")},
      {"a/\x01\x02", util::Md5Hex("a/\x01\x02")},
      {"x/..", util::Md5Hex("x/..")},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeSafeFileName(c.name), c.mapped) << c.name;
  // The 11 bytes are "dir/", "a", the NUL, "b" and ".png".
  EXPECT_EQ(MakeSafeFileName(std::string("dir/a\0b.png", 11)), "ab.png");  // a NUL inside
  // An MD5 in hex has 32 digits, well within the length limit.
  EXPECT_EQ(MakeSafeFileName("..").size(), 32u);
}

TEST(SafeFileName, CutsLongNamesKeepingTheExtensionAndWholeCharacters) {
  const std::string han = "\xE4\xB8\xAD";  // three bytes
  std::string han_stem;
  for (int i = 0; i < 100; ++i) han_stem += han;
  // With 255 bytes allowed, ".pdf" leaves 251 for the stem. That fits 83 three-byte characters, or
  // 249 bytes, so the Chinese name ends up 253 bytes long.
  const struct {
    std::string name;
    std::string ending;
  } cases[] = {
      {std::string(296, 'a') + ".pdf", ".pdf"},
      {"dir/" + std::string(400, 'b') + ".PDF", ".PDF"},
      {han_stem + ".pdf", ".pdf"},
      {han_stem + han_stem, han},
      {std::string(300, 'a') + "." + std::string(100, 'e'), "a"},  // extension too long to keep
  };
  for (const auto& c : cases) {
    const std::string mapped = MakeSafeFileName(c.name);
    EXPECT_LE(mapped.size(), util::kMaxFileNameBytes);
    // Cutting at a character boundary gives up at most two bytes here, so a result more than three
    // below the limit was cut too far.
    EXPECT_GE(mapped.size(), util::kMaxFileNameBytes - 3);
    EXPECT_TRUE(IsSafeFileName(mapped));
    // Must stop the test on failure, since the subtraction in the next line would wrap around for
    // a shorter name.
    ASSERT_GE(mapped.size(), c.ending.size());
    EXPECT_EQ(mapped.substr(mapped.size() - c.ending.size()), c.ending);
    // Sanitizing changes malformed UTF-8, so an unchanged result shows that no character was cut
    // in half.
    EXPECT_EQ(platform::SanitizeUtf8(mapped), mapped) << "a character was split";
  }
}

TEST(SafeFileName, EveryMappedNamePassesAndPassingNamesMapToThemselves) {
  // Includes names made only of dots or slashes and names beyond the length limit, where both the
  // cut and the hash fallback could go wrong.
  const std::string names[] = {"x.jpg", "../x.jpg", "a\\b", kNul, "..", "", std::string(256, '.'),
                               std::string(300, '/'), "a/b/c.d", "\x1f"};
  for (const std::string& name : names) {
    const std::string mapped = MakeSafeFileName(name);
    EXPECT_TRUE(IsSafeFileName(mapped)) << name;
    // Mapping a second time must change nothing, so a name that was already mapped can be passed
    // in again.
    EXPECT_EQ(MakeSafeFileName(mapped), mapped) << name;
  }
}

TEST(PathInsideFolder, ComparesWholeComponentsAfterResolvingDots) {
  // Inside means strictly below: the folder itself does not count, even when reached as "x/..".
  // "base2" shares the leading text of "base" but is another component. An absolute path and a
  // relative folder, or the reverse, do not match, and a NUL on either side refuses.
  const struct {
    std::string path;
    std::string folder;
    bool inside;
  } cases[] = {
      {"/home/u/base/x", "/home/u/base", true},
      {"/home/u/base/x", "/home/u/base/", true},
      {"/home/u/base//a/./b", "/home/u/base", true},
      {"/home/u/base/a/../b", "/home/u/./base", true},
      {"/home/u/base2/x", "/home/u/base", false},
      {"/home/u/bas", "/home/u/base", false},
      {"/home/u/base", "/home/u/base", false},
      {"/home/u/base/", "/home/u/base", false},
      {"/home/u/base/x/..", "/home/u/base", false},
      {"/home/u/base/../x", "/home/u/base", false},
      {"/home/u/base/../base/x", "/home/u/base", true},
      {"/a", "/", true},
      {"/../a", "/", true},  // nothing above the root
      {"base/x", "/home/u/base", false},
      {"/home/u/base/x", "base", false},
      {"a", "", true},
      {"../a", "", false},
      {"../f/a", "../f", true},
      {"x/../../y/c", "x/../../y", true},
      {"a/../../b", "a", false},
      {"/home/u/base/" + kNul, "/home/u/base", false},
      {"/home/u/base/x", "/home/u/" + kNul, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPathInsideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// The rule runs one way only. Whatever the join accepts must lie inside the folder, and every safe
// name must be accepted; but "a/b" may be joined although it is not a safe single name.
TEST(PathInsideFolder, AgreesWithTheFolderJoin) {
  const std::string folders[] = {"/home/u/base", "/home/u/base/", "/", "", "rel/dir", "/x/../y", "../up", "a/.."};
  const std::string names[] = {"x.jpg", "a/b", "./a", "a/../b", "../x", "a/../..", "..", ".", "a//b/", "\\..\\x"};
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      std::string path;
      // The path is looked at only when the join succeeds.
      const bool joined = util::JoinInsideFolder(folder, name, &path);
      if (joined) {
        EXPECT_TRUE(IsPathInsideFolder(path, folder)) << path << " from " << folder << " + " << name;
      }
      if (IsSafeFileName(name)) {
        EXPECT_TRUE(joined) << name;
      }
      if (!joined) {
        EXPECT_FALSE(IsSafeFileName(name)) << name;
      }
    }
  }
}

}  // namespace
