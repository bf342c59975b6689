/*
 * Checks what the client's log set-up leaves on disk: which files appear, under what names and
 * permissions, and which old ones are removed. The UiLogTest cases run with HOME, TMPDIR and the
 * working folder inside one temporary tree, so listing that tree shows a stray file from any of
 * the three. Logging goes through glog and the single CLogManager instance, whose state is shared
 * by the whole process. The clean-up tests set modification times by hand, so age does not depend
 * on the order of creation.
 */
#include <fcntl.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/interface_trace.h"
#include "common/ui_log_manager.h"
#include "test_dir.h"

namespace {

using diag_test::ReadFile;
using diag_test::TempDir;
namespace fs = std::filesystem;

// Widens byte by byte without decoding, so it is right for ASCII paths only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void Touch(const std::string& path, time_t mtime) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Both the access and the modification time are set, in whole seconds, so files given the same
  // mtime tie exactly.
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

// Every file glog wrote, anywhere below `root`.
std::vector<std::string> AllFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  return files;
}

// Runs the start-up set-up in a private HOME/TMPDIR so stray files would show.
class UiLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", (home_ / "tmp").c_str(), 1);
    setenv("HOME", home_.path().c_str(), 1);
    fs::create_directory(home_ / "tmp");
    old_cwd_ = fs::current_path();
    fs::current_path(home_.path());
  }
  // Runs before home_ is destroyed, so the process has left the folder by the time it is deleted.
  void TearDown() override { fs::current_path(old_cwd_); }
  std::string LogFolder() const { return home_ / "data/log/beta"; }

  TempDir home_;
  fs::path old_cwd_;
};

// A failed stat gives 0, which matches none of the expected modes, so a missing path fails the
// check. The mask keeps the setuid, setgid and sticky bits, so a stray one of those fails it too.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void TracedReturn() { CInterfaceTrace trace("COvAPI::Logout"); }
// The exception leaves while trace is alive, so the exit line must come from its destructor during
// unwinding.
void TracedThrow() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMainWnd::CheckUpdate");
  throw std::runtime_error("fails");
}

TEST_F(UiLogTest, WritesOneFolderOfPrefixedFilesWhenSwitchedOn) {
  SetUpUiLog(Wide(home_ / "data"), L"beta", true);
  TracedReturn();
  EXPECT_THROW(TracedThrow(), std::runtime_error);
  LOG(WARNING) << "a warning";
  LOG(ERROR) << "an error";
  // glog may hold lines in memory. Flushing from INFO upwards puts them in the file before it is
  // read below.
  google::FlushLogFiles(google::GLOG_INFO);

  const auto files = AllFiles(home_.path());
  ASSERT_EQ(files.size(), 1u) << "glog wrote only its one file";
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(files[0].rfind("data/log/beta/ORV_", 0), 0u) << files[0];
  // The log names people and messages: this user's only, folders and file.
  for (const std::string& path : {std::string("data"), std::string("data/log"), std::string("data/log/beta")})
    EXPECT_EQ(ModeOf(home_ / path), 0700u) << path;
  EXPECT_EQ(ModeOf(home_ / files[0]), 0600u);
  // The open log file reaches no program the client starts.
  int open_log = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Descriptors that lead elsewhere, or whose link can't be read, are passed over.
    if (fs::read_symlink(entry.path(), ec) != fs::path(home_ / files[0])) continue;
    ++open_log;
    EXPECT_NE(fcntl(std::stoi(entry.path().filename().string()), F_GETFD) & FD_CLOEXEC, 0);
  }
  // Without this count, a loop that matched no descriptor would pass with the close-on-exec flag
  // never checked.
  EXPECT_EQ(open_log, 1);
  const std::string body = ReadFile(home_ / files[0]);
  const char* in_order[] = {
      "CLogManager Initization Finished!",
      "[Interface Enter] COvAPI::Logout",
      "[Interface Exit] COvAPI::Logout",
      "[Interface Enter] orv::winclient::ui::ctrl::COvMainWnd::CheckUpdate",
      "[Interface Exit] orv::winclient::ui::ctrl::COvMainWnd::CheckUpdate",
      "a warning",
      "an error",
  };
  // Each search starts where the last text was found, so a line that is present but out of order
  // fails as well.
  size_t at = 0;
  for (const char* text : in_order) {
    const size_t found = body.find(text, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
}

TEST_F(UiLogTest, NoFilesUnlessSwitchedOn) {
  SetUpUiLog(Wide(home_ / "data"), L"beta", false);
  CInterfaceTrace trace("COvAPI::Logout");
  LOG(ERROR) << "an error";
  // The folder is made even with logging off; only the files are held back.
  EXPECT_TRUE(fs::is_directory(LogFolder()));
  EXPECT_TRUE(AllFiles(home_.path()).empty());
}

// Lines traced before the start-up set-up (a facade used on its own, a tool)
// write no file anywhere, least of all in the temporary folder.
TEST_F(UiLogTest, NoFilesBeforeTheSetUp) {
  (void)CLogManager::Instance();  // as the facade does when it is made
  CInterfaceTrace trace("COvAPI::Init");
  LOG(INFO) << "an early line";
  LOG(ERROR) << "an early error";
  EXPECT_TRUE(AllFiles(home_.path()).empty());
}

TEST_F(UiLogTest, StartUpRemovesTheOldestFileBeyondNineteen) {
  // One call removes at most one file: 25 become 24, not 19, and 20 become 19.
  const struct { int files; bool removes; } cases[] = {{25, true}, {20, true}, {19, false}};
  for (const auto& c : cases) {
    const std::string folder = LogFolder() + std::to_string(c.files);
    fs::create_directories(folder);
    // 7 shares no factor with 25, 20 or 19, so (i * 7) % files gives each file its own time, out
    // of step with its number. Only i = 0 gets 1000000.
    for (int i = 0; i < c.files; ++i)
      Touch(folder + "/ORV_" + std::to_string(i) + ".log", 1000000 + (i * 7) % c.files);
    fs::create_directory(folder + "/ORV_folder.d");  // neither counted nor deleted
    // Time 10 is older than any ORV_ file, so a clean-up that ignored the prefix would delete this
    // one and spare ORV_0.log.
    Touch(folder + "/other.log", 10);
    CLogManager& m = CLogManager::Instance();
    m.SetNamePrefix(L"ORV_");
    m.SetLogPath(Wide(folder));
    m.CleanLogFiles();
    const auto names = Names(folder);
    // The 2 are ORV_folder.d and other.log: 25 files give 25 + 2 - 1 = 26 names, and 19 give 21.
    EXPECT_EQ(names.size(), static_cast<size_t>(c.files + 2 - (c.removes ? 1 : 0))) << c.files;
    EXPECT_EQ(fs::exists(folder + "/ORV_0.log"), !c.removes) << c.files;  // time 1000000 is oldest
    EXPECT_TRUE(fs::is_directory(folder + "/ORV_folder.d"));
  }
}

TEST(FindOldestLogFile, CountsPlainFilesAndBreaksTiesByName) {
  TempDir dir;
  Touch(dir / "ORV_b", 500);
  Touch(dir / "ORV_a", 500);
  Touch(dir / "ORV_c", 900);
  fs::create_directory(dir / "ORV_dir");
  std::wstring oldest = L"untouched";
  // The result counts the matching plain files, so ORV_dir is left out. ORV_a and ORV_b tie at 500
  // and the smaller name wins, although ORV_b was made first.
  EXPECT_EQ(CLogManager::FindOldestLogFile(Wide(dir.path()), L"ORV_", &oldest), 3);
  EXPECT_EQ(oldest, Wide(dir / "ORV_a"));
  oldest = L"untouched";
  // A missing folder counts as 0 files and leaves the output string as it was.
  EXPECT_EQ(CLogManager::FindOldestLogFile(Wide(dir / "missing"), L"ORV_", &oldest), 0);
  EXPECT_EQ(oldest, L"untouched");
}

}  // namespace
