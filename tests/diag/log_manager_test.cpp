/*
 * Checks the exact output of the log manager: the form of lines and hex dumps, the ring of ten
 * files, file rights, and writing from several threads. The LogTest fixture fixes the clock and
 * the time zone, which makes the time prefix a constant, and collects the debug view's text in a
 * list. A case picks an output, either a base folder followed by OpenLog or the debug view, writes
 * lines and compares the bytes. These settings belong to the whole process, so TearDown puts them
 * back after each case.
 */
#include "common/log_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/debugview/debug_output.h"
#include "test_dir.h"

namespace {

using diag_test::ReadFile;
using diag_test::TempDir;

constexpr off_t kMiB = 1024 * 1024;
const char kWarning[] = "**************************WARNING*********************";

// 2016-03-01 09:05:07 UTC
constexpr int64_t kFixedMillis = 1456823107000LL;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected lines hold UTC times; tzset makes the C library take up the new zone at once.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SetClockForTesting([] { return kFixedMillis; });
    platform::SetDebugOutputSinkForTesting([this](std::string_view text) {
      // The sink runs on whichever thread writes the log line, so the list needs a lock.
      std::lock_guard<std::mutex> hold(sink_lock_);
      sink_.emplace_back(text);
    });
  }
  void TearDown() override {
    // The sink keeps a pointer to this fixture and must be removed before the fixture goes away;
    // the log is closed first, while sink and clock are still in place.
    CloseLog();
    // The ring cases count on 20 MiB after this has run, so 0 has to stand for the usual room.
    SetLogFileRoom(0);
    SetLogBaseDir("");  // back to the unset base, so each case starts alike
    SetLogToDebugView(false);
    platform::SetDebugOutputSinkForTesting(nullptr);
    platform::SetClockForTesting(nullptr);
  }
  // Returns a copy made under the lock, so a case can walk the lines without holding it.
  std::vector<std::string> Sink() {
    std::lock_guard<std::mutex> hold(sink_lock_);
    return sink_;
  }

  std::mutex sink_lock_;
  std::vector<std::string> sink_;
};

// truncate lengthens the file without writing data, so even 25 MiB takes hardly any disk space.
// The time is set last because changing the size also changes it.
void MakeSparse(const std::string& path, off_t size, time_t mtime) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fclose(f);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A missing file gives -1, which no real file has, so an empty file can be told from none.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The ring's files are numbered from 1 to 10, not from 0.
std::string Ring(const TempDir& dir, int n) { return dir / ("log/log" + std::to_string(n) + ".log"); }

TEST_F(LogTest, LevelTextsFramesAndLineEnds) {
  SetLogToDebugView(true);
  const struct { int level; std::string text; } cases[] = {
      {0, "INFO"}, {1, kWarning},
      {2, "!!!!!!!!!!!!!!!!!!!!!!!!!!ERROR!!!!!!!!!!!!!!!!!!!!!!!"},
      {3, "++++++++++++++++++++++++++FATAL+++++++++++++++++++++++"},
      {4, "DEBUG"}, {7, "7"}, {-1, "-1"}};
  // Levels without a text of their own, here 7 and -1, are printed as numbers.
  for (const auto& c : cases) WriteLevelLog(c.level, "x=%d", 5);
  auto lines = Sink();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "2016-03-01 09:05:07: " + cases[i].text + " : x=5 \r\n");
    if (cases[i].level >= 1 && cases[i].level <= 3) {
      EXPECT_EQ(cases[i].text.size(), 54u);
    }
  }
}

TEST_F(LogTest, NothingWrittenWithoutOutput) {
  TempDir dir;
  SetLogBaseDir(dir.path());
  WriteLevelLog(0, "dropped");
  WriteHexDumpLog("frame", "abc", 3);
  EXPECT_TRUE(Sink().empty());
  // Setting the base folder creates nothing; the log folder appears only with OpenLog.
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));
  OpenLog();
  CloseLog();
  // Opening has already written a banner, so the file is compared with its state after closing and
  // not with an empty one.
  const std::string before = ReadFile(Ring(dir, 1));
  WriteLevelLog(0, "after close");
  EXPECT_EQ(ReadFile(Ring(dir, 1)), before);
}

TEST_F(LogTest, FileLinesUseTextModeLineEnds) {
  TempDir dir;
  SetLogBaseDir(dir.path());
  OpenLog();
  WriteLevelLog(1, "x=%d", 5);
  WriteLevelLog(0, "two\nparts");
  const std::string body = ReadFile(Ring(dir, 1));
  // The banner is an ordinary DEBUG line whose text starts with a line break, hence the bare
  // "DEBUG : " before the first rule and the usual closing space after the last.
  const std::string banner_start = "2016-03-01 09:05:07: DEBUG : \r\n" + std::string(158, '#') + "\r\n" +
                                   std::string(74, '#') + "log start: chose log:" + Ring(dir, 1) +
                                   std::string(61, '#') + "\r\n" + std::string(158, '#') + "\r\n \r\n";
  ASSERT_EQ(body.substr(0, banner_start.size()), banner_start);
  // In the file even the line break inside "two\nparts" becomes CR LF, whereas the hex dump case
  // sees a bare one in the debug view.
  EXPECT_EQ(body.substr(banner_start.size()),
            "2016-03-01 09:05:07: " + std::string(kWarning) + " : x=5 \r\n"
            "2016-03-01 09:05:07: INFO : two\r\nparts \r\n");
}

TEST_F(LogTest, LongTextIsCutBeforeThePrefix) {
  SetLogToDebugView(true);
  WriteLevelLog(0, "%s", std::string(50000, 'A').c_str());
  auto lines = Sink();
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "2016-03-01 09:05:07: INFO : ";
  // The limit covers the level text too: 21 bytes of time, 39998 of "INFO : " and message, and 3
  // for the line end make 40022. After the 7 bytes of "INFO : " that leaves 39991 of the 50000
  // letters.
  EXPECT_EQ(lines[0].size(), std::string("2016-03-01 09:05:07: ").size() + 39998 + 3);
  EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
}

TEST_F(LogTest, HexDumpLayout) {
  SetLogToDebugView(true);
  std::vector<unsigned char> bytes(1001);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>('a' + i % 26);
  const std::string p = "2016-03-01 09:05:07: ";
  const std::string head16 = p + "DEBUG : m MEM Dump(len = 16): \n \r\n";
  const std::string full = p + "61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70         abcdefghijklmnop \r\n";

  WriteHexDumpLog("m", bytes.data(), 16);
  EXPECT_EQ(Sink(), (std::vector<std::string>{head16, full}));
  sink_.clear();

  WriteHexDumpLog("m", bytes.data(), 17);
  auto lines = Sink();
  ASSERT_EQ(lines.size(), 3u);
  // Byte 17 is 'q', hex 71. The 15 missing bytes are filled with 3 spaces each, 45 in all, so the
  // character starts at column 3 + 46 + 7 = 56 after the time, just as in a full row (47 + 9).
  EXPECT_EQ(lines[2], p + "71 " + std::string(1 + 45, ' ') + "       q \r\n");
  // The character column starts at the same place in full and partial lines.
  EXPECT_EQ(lines[1].find("abc"), lines[2].find('q'));
  sink_.clear();

  WriteHexDumpLog("m", bytes.data(), 0);
  EXPECT_EQ(Sink(), (std::vector<std::string>{p + "DEBUG : m MEM Dump(len = 0): \n \r\n"}));
  sink_.clear();

  WriteHexDumpLog("m", bytes.data(), 1001);
  // At 1001 bytes only the heading is written and the rows are left out.
  EXPECT_EQ(Sink(), (std::vector<std::string>{p + "DEBUG : m MEM Dump(len = 1001): \n \r\n"}));
  sink_.clear();

  const unsigned char odd[] = {0x20, 0x2E, 0x80, 0xFF, 'Z', '0'};
  WriteHexDumpLog("m", odd, sizeof odd);
  lines = Sink();
  ASSERT_EQ(lines.size(), 2u);
  // Letters and digits appear as themselves; the space and the bytes from 0x80 up show as dots, as
  // the dot itself does.
  EXPECT_EQ(lines[1], p + "20 2E 80 FF 5A 30 " + std::string(1 + 30, ' ') + "       ....Z0 \r\n");
}

TEST_F(LogTest, RingChoosesFirstFileWithRoom) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "log").c_str(), 0700), 0);
  MakeSparse(Ring(dir, 1), 25 * kMiB, 1000000);
  SetLogBaseDir(dir.path());
  OpenLog();
  // File 1 is over 20 MiB, so the banner must land in file 2 and leave the first one alone.
  EXPECT_GT(SizeOf(Ring(dir, 2)), 0);
  EXPECT_EQ(SizeOf(Ring(dir, 1)), 25 * kMiB);

  // Exactly 20 MiB has no room, one byte less has.
  CloseLog();
  MakeSparse(Ring(dir, 2), 20 * kMiB, 1000000);
  MakeSparse(Ring(dir, 3), 20 * kMiB - 1, 1000000);
  OpenLog();
  // Larger than before, so the banner was appended and the old contents were kept.
  EXPECT_GT(SizeOf(Ring(dir, 3)), 20 * kMiB - 1);
  EXPECT_EQ(SizeOf(Ring(dir, 2)), 20 * kMiB);
}

// All ten files are full here, so the one after the newest is emptied and used again; after file
// 10 comes file 1.
TEST_F(LogTest, FullRingMovesPastTheNewest) {
  const struct { int newest; int second_newest; int expect; } cases[] = {
      {10, 0, 1}, {4, 0, 5}, {6, 3, 4},  // 3 and 6 share the latest time: 3 wins
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "log").c_str(), 0700), 0);
    for (int n = 1; n <= 10; ++n) {
      const bool latest = n == c.newest || n == c.second_newest;
      // The other files get times from 1000001 to 1000010, all older than 2000000. A second_newest
      // of 0 matches no file.
      MakeSparse(Ring(dir, n), 21 * kMiB, latest ? 2000000 : 1000000 + n);
    }
    SetLogBaseDir(dir.path());
    OpenLog();
    for (int n = 1; n <= 10; ++n) {
      if (n == c.expect) {
        // Under 4096 bytes means that the 21 MiB were dropped before the banner was written.
        EXPECT_LT(SizeOf(Ring(dir, n)), 4096) << "newest " << c.newest << " file " << n;
      } else {
        EXPECT_EQ(SizeOf(Ring(dir, n)), 21 * kMiB) << "newest " << c.newest << " file " << n;
      }
    }
    CloseLog();
  }
}

TEST_F(LogTest, FolderFailuresLeaveNoFileAndDebugViewWorks) {
  TempDir dir;
  SetLogBaseDir(dir / "missing/deeper");
  SetLogToDebugView(true);
  OpenLog();  // must not throw
  WriteLevelLog(0, "still here");
  // Only the written line arrives: when the folder cannot be made, OpenLog writes no banner
  // either.
  ASSERT_EQ(Sink().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // A plain file where the log folder should be: no ring file opens, the
  // banner and the lines reach the debug view only.
  FILE* f = fopen((dir / "log").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  SetLogBaseDir(dir.path());
  OpenLog();
  WriteLevelLog(0, "again");
  EXPECT_EQ(Sink().size(), 3u);
  EXPECT_EQ(ReadFile(dir / "log"), "");

  // Likewise a ring file that cannot be opened.
  ASSERT_EQ(unlink((dir / "log").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "log").c_str(), 0700), 0);
  // A folder with the ring file's name cannot be opened for writing, not even by root, whom file
  // rights would not stop.
  ASSERT_EQ(mkdir((dir / "log/log1.log").c_str(), 0700), 0);
  OpenLog();
  WriteLevelLog(0, "third");
  const auto lines = Sink();
  ASSERT_EQ(lines.size(), 5u);
  // Entries 0 to 2 come from the two attempts above, so 3 is this attempt's banner and 4 its line.
  EXPECT_NE(lines[3].find("log start: chose log:" + dir / "log/log1.log"), std::string::npos);
}

TEST_F(LogTest, FolderAndFilesAreThisUsersOnlyAndReachNoChild) {
  TempDir dir;
  // A ring file of an older version, readable by others, loses those rights.
  ASSERT_EQ(mkdir((dir / "log").c_str(), 0700), 0);
  // File 1 is full, so OpenLog passes it over and opens file 2; one case thus covers an opened and
  // an unopened file.
  MakeSparse(Ring(dir, 1), 25 * kMiB, 1000000);
  ASSERT_EQ(chmod(Ring(dir, 1).c_str(), 0644), 0);
  MakeSparse(Ring(dir, 2), 10, 1000000);
  ASSERT_EQ(chmod(Ring(dir, 2).c_str(), 0644), 0);
  SetLogBaseDir(dir.path());
  OpenLog();
  WriteLevelLog(0, "line");
  EXPECT_EQ(ModeOf(Ring(dir, 2)), 0600u);
  EXPECT_EQ(ModeOf(Ring(dir, 1)), 0644u);  // not opened: left as it is
  CloseLog();

  // A second, empty folder, because above the log folder was made by the test and its rights would
  // prove nothing.
  TempDir fresh;
  SetLogBaseDir(fresh.path());
  OpenLog();
  WriteLevelLog(0, "line");
  EXPECT_EQ(ModeOf(fresh / "log"), 0700u);
  EXPECT_EQ(ModeOf(Ring(fresh, 1)), 0600u);
  // The open file is close-on-exec: no program the client starts inherits it.
  int found = 0;
  // On Linux each entry here is a link named after a descriptor and leading to its open file,
  // which finds the log's descriptor without help from the logger.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code, an entry that has gone by the time it is read gives an empty path
    // instead of an exception.
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() != Ring(fresh, 1)) continue;
    ++found;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(found, 1);
}

TEST_F(LogTest, AFileThatPassesItsRoomMovesTheRingOn) {
  TempDir dir;
  constexpr int64_t kRoom = 4096;
  SetLogFileRoom(kRoom);
  SetLogBaseDir(dir.path());
  OpenLog();
  // A whole line is 21 + 7 + 5 + 200 + 3 = 236 bytes, so the line that fills a file stays well
  // within the 512 bytes allowed below.
  const std::string text(200, 'x');
  // Enough lines to go round the ring of ten more than twice.
  for (int i = 0; i < 600; ++i) WriteLevelLog(0, "%04d %s", i, text.c_str());
  int64_t total = 0;
  int files = 0;
  for (int n = 1; n <= 10; ++n) {
    const int64_t size = SizeOf(Ring(dir, n));
    ASSERT_GT(size, 0) << n;
    // A file passes its room by the line that fills it, then the ring moves on.
    EXPECT_LT(size, kRoom + 512) << n;
    total += size;
    ++files;
  }
  EXPECT_EQ(files, 10);
  EXPECT_LE(total, 10 * (kRoom + 512));
  EXPECT_FALSE(std::filesystem::exists(dir / "log/log11.log"));
  // The newest lines are kept, and the file that holds the last one names
  // itself in its start banner.
  std::string holder;
  for (int n = 1; n <= 10; ++n)
    if (ReadFile(Ring(dir, n)).find("0599 " + text) != std::string::npos) holder = Ring(dir, n);
  ASSERT_FALSE(holder.empty());
  // The ring has gone round by now, so finding the file's own name here shows that moving on
  // writes a banner as OpenLog does.
  EXPECT_NE(ReadFile(holder).find("log start: chose log:" + holder), std::string::npos);
}

TEST_F(LogTest, UnsetBaseUsesCurrentFolder) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  OpenLog();
  WriteLevelLog(0, "here");
  CloseLog();
  // The current folder belongs to the whole process, so it is put back before dir and its contents
  // go away.
  EXPECT_EQ(chdir(old), 0);
  EXPECT_NE(ReadFile(dir / "log/log1.log").find("INFO : here \r\n"), std::string::npos);
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  TempDir dir;
  SetLogBaseDir(dir.path());
  OpenLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) WriteLevelLog(0, "thread %d line %d %s", t, i, "payload-payload");
    });
  for (auto& th : threads) th.join();
  CloseLog();
  const std::string body = ReadFile(Ring(dir, 1));
  size_t count = 0;
  // Each match starts one written line, which must run up to its " \r\n" and end in the 15
  // characters of the payload. Text mixed in from another thread would break that or change the
  // count of 8 * 200 = 1600.
  for (size_t pos = 0; (pos = body.find("INFO : thread ", pos)) != std::string::npos; ++pos) {
    const size_t end = body.find(" \r\n", pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(body.compare(end - 15, 15, "payload-payload"), 0);
    ++count;
  }
  EXPECT_EQ(count, 1600u);
}

// Valid UTF-8 passes through unchanged, and bad input becomes EF BF BD, the UTF-8 form of the
// replacement character. A sequence that is merely cut short gives one mark, while the surrogate's
// three bytes give three. The last input needs its explicit length, or the string would already
// end at the NUL.
TEST(Utf8LineToAnsi, ReplacesInvalidAndStopsAtNul) {
  const struct { std::string in, out; } cases[] = {
      {"plain", "plain"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"cut\xE4\xBD", "cut\xEF\xBF\xBD"},  // one mark for a cut-off sequence
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8LineToAnsi(c.in), c.out) << c.in;
}

}  // namespace
