/*
 * Packs small trees and single files with util::ZipFolder and checks the result code and what is
 * left on disk. Archives are read back by Python's zipfile, an independent reader, so an error
 * shared by a writer and its own reader can't hide. The failure tests tell three codes apart: -1
 * when there is nothing to pack, -3 when packing fails and -4 when the archive path collides with
 * the source. Each test works in its own TempDir.
 */
#include "common/zip_folder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

#include "test_dir.h"

namespace {

using diag_test::ReadFile;
using diag_test::TempDir;
using util::ZipArchivePath;
using util::ZipSourcePath;
namespace fs = std::filesystem;

// A swapped or untyped call does not compile.
static_assert(std::is_invocable_v<decltype(&util::ZipFolder), ZipSourcePath, ZipArchivePath>);
static_assert(!std::is_invocable_v<decltype(&util::ZipFolder), ZipArchivePath, ZipSourcePath>);
// Holds only while neither path type converts implicitly from std::string, so a caller has to name
// the role of each path.
static_assert(!std::is_invocable_v<decltype(&util::ZipFolder), std::string, std::string>);

// Makes missing parent folders first, since ofstream creates none. The temporary stream closes the
// file at the end of its statement.
void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One archive entry as Python reported it. crc_ok holds the word "ok" or "bad".
struct Listed {
  uint64_t size;
  int flags;
  int method;
  std::string crc_ok;
};

// The archive as Python's zipfile reads it: name -> (size, flag bits, method).
std::map<std::string, Listed> ListWithPython(const std::string& archive) {
  // Names travel as hex, so spaces and non-ASCII bytes survive the shell pipe and the splitting at
  // blanks below. testzip returns the first damaged entry, so at most one name is marked bad. The
  // archive path stands in single quotes and must contain none itself.
  const std::string cmd =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "bad = z.testzip()\n"
      "for i in z.infolist():\n"
      "    print(i.filename.encode(\"utf-8\").hex(), i.file_size, i.flag_bits, i.compress_type,"
      " \"bad\" if bad == i.filename else \"ok\")\n' '" + archive + "'";
  // If Python can't start or can't open the archive, the map stays empty, and the callers' size
  // and count checks then fail.
  std::map<std::string, Listed> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string hex, crc;
    Listed l{};
    in >> hex >> l.size >> l.flags >> l.method >> crc;
    l.crc_ok = crc;
    std::string name;
    // Two hex digits make one byte: "612e" gives 0x61 and 0x2e, the name "a.".
    for (size_t i = 0; i + 1 < hex.size(); i += 2) name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out[name] = l;
  }
  pclose(p);
  return out;
}

TEST(ZipFolder, PacksTheTreeUnderRelativeUtf8Names) {
  TempDir dir;
  const std::string src = dir / "src";
  Write(src + "/a.txt", "hello");
  Write(src + "/empty.txt", "");
  Write(src + "/exact16k.bin", std::string(16 * 1024, 'x'));
  Write(src + "/sub/b.bin", std::string(100000, '\x7f'));
  Write(src + "/sub/deeper/\xE6\x8A\xA5\xE5\x91\x8A.txt", "report");
  Write(dir / "outside/secret.txt", "not packed");
  // Neither link may be followed or stored, and empty-dir gets no entry: none of the three is in
  // the expected list.
  fs::create_directory_symlink(dir / "outside", src + "/link-to-dir");
  fs::create_symlink(dir / "outside/secret.txt", src + "/link-to-file");
  fs::create_directory(src + "/empty-dir");

  const std::string archive = dir / "out.zip";
  ASSERT_EQ(util::ZipFolder(ZipSourcePath(src), ZipArchivePath(archive)), 0);
  const auto listed = ListWithPython(archive);
  const std::map<std::string, uint64_t> expected = {
      {"a.txt", 5}, {"empty.txt", 0}, {"exact16k.bin", 16384}, {"sub/b.bin", 100000},
      {"sub/deeper/\xE6\x8A\xA5\xE5\x91\x8A.txt", 6}};
  // Equal sizes, together with each expected name being found below, rule out extra entries.
  ASSERT_EQ(listed.size(), expected.size());
  for (const auto& [name, size] : expected) {
    ASSERT_TRUE(listed.count(name)) << name;
    const Listed& l = listed.at(name);
    EXPECT_EQ(l.size, size) << name;
    // Bit 0x800 of the ZIP flags marks the name as UTF-8. It is expected on plain ASCII names too.
    EXPECT_TRUE(l.flags & 0x800) << name << ": UTF-8 name flag";
    // Method 8 is deflate, wanted even for the empty file.
    EXPECT_EQ(l.method, 8) << name;
    EXPECT_EQ(l.crc_ok, "ok") << name;
  }
}

TEST(ZipFolder, SingleFileIsStoredUnderItsBareName) {
  TempDir dir;
  Write(dir / "dump/20160301090507.dmp", "record");
  const std::string archive = dir / "upload.zip";
  ASSERT_EQ(util::ZipFolder(ZipSourcePath(dir / "dump/20160301090507.dmp"), ZipArchivePath(archive)), 0);
  const auto listed = ListWithPython(archive);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.begin()->first, "20160301090507.dmp");
  // The archive of a dump is as private as the dump itself.
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ZipFolder, OldArchiveNeverSurvives) {
  TempDir dir;
  const std::string archive = dir / "out.zip";
  Write(dir / "src/new.txt", "new");
  // These bytes are no ZIP archive; the call must replace them, not fail on them.
  Write(archive, "old archive");
  ASSERT_EQ(util::ZipFolder(ZipSourcePath(dir / "src"), ZipArchivePath(archive)), 0);
  EXPECT_EQ(ListWithPython(archive).count("new.txt"), 1u);

  // A source with nothing to pack is an error, yet the old archive must still go, so that nobody
  // takes it for the new one.
  const struct { std::string source; } nothing[] = {{dir / "empty"}, {dir / "missing"}};
  fs::create_directory(dir / "empty");
  for (const auto& c : nothing) {
    // Written anew on each pass, because the call before it deleted the file.
    Write(archive, "old archive");
    EXPECT_EQ(util::ZipFolder(ZipSourcePath(c.source), ZipArchivePath(archive)), -1) << c.source;
    EXPECT_FALSE(fs::exists(archive)) << c.source;
  }
}

TEST(ZipFolder, ArchivePathNamingAFileToPackIsNeverDeleted) {
  TempDir dir;
  Write(dir / "dump/crash.dmp", "the only copy");
  Write(dir / "folder/inner.zip", "also a source file");
  Write(dir / "folder/other.txt", "x");
  // The second case spells the same file with "..", so comparing the two strings is not enough.
  // The third puts the archive inside the tree being packed, and the last names the source folder
  // itself.
  const struct { std::string source, archive; } cases[] = {
      {dir / "dump/crash.dmp", dir / "dump/crash.dmp"},   // the swapped-call mistake
      {dir / "dump/crash.dmp", dir / "dump/../dump/crash.dmp"},
      {dir / "folder", dir / "folder/inner.zip"},
      {dir / "folder", dir / "folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::ZipFolder(ZipSourcePath(c.source), ZipArchivePath(c.archive)), -4) << c.archive;
  }
  // The content is compared, not just the file's presence, since opening the archive for writing
  // would have emptied the source.
  EXPECT_EQ(ReadFile(dir / "dump/crash.dmp"), "the only copy");
  EXPECT_EQ(ReadFile(dir / "folder/inner.zip"), "also a source file");
}

TEST(ZipFolder, FailedPackLeavesNoArchive) {
  TempDir dir;
  Write(dir / "src/a.txt", "a");
  Write(dir / "src/b.txt", "b");
  // The archive cannot be created.
  EXPECT_EQ(util::ZipFolder(ZipSourcePath(dir / "src"), ZipArchivePath(dir / "no/such/folder/out.zip")), -3);
  if (geteuid() != 0) {  // root reads any file
    // Mode 0 makes b.txt unreadable while a.txt can still be packed, so a half-written archive may
    // exist and has to be removed. TempDir can still delete b.txt, as that needs rights on the
    // folder only.
    ASSERT_EQ(chmod((dir / "src/b.txt").c_str(), 0), 0);
    EXPECT_EQ(util::ZipFolder(ZipSourcePath(dir / "src"), ZipArchivePath(dir / "out.zip")), -3);
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
  }
}

}  // namespace

namespace {

// Deflating 4 GiB takes about half a minute: run with ORV_SLOW_TESTS=1.
TEST(ZipFolder, FilesOfFourGibibytesUseZip64) {
  // Only the variable's presence counts; even the value 0 turns the test on.
  if (!getenv("ORV_SLOW_TESTS")) GTEST_SKIP() << "set ORV_SLOW_TESTS=1 to run";
  TempDir dir;
  const std::string big = dir / "big.bin";
  {
    // Closing this stream leaves an empty file for truncate, which does not create one.
    std::ofstream create(big);
  }
  // 4294967297 is 2^32 + 1. A size cut to 32 bits would read back as 1, so the check below can't
  // pass by accident.
  ASSERT_EQ(truncate(big.c_str(), 4294967297LL), 0);  // sparse
  const std::string archive = dir / "big.zip";
  ASSERT_EQ(util::ZipFolder(ZipSourcePath(big), ZipArchivePath(archive)), 0);
  const auto listed = ListWithPython(archive);
  ASSERT_EQ(listed.count("big.bin"), 1u);
  EXPECT_EQ(listed.at("big.bin").size, 4294967297ULL);
}

}  // namespace
