// Lock names and the lock folder's checks; the wake socket.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/mutex/lock_folder.h"
#include "platform/mutex/named_lock.h"
#include "platform/mutex/wake_socket.h"
#include "tests/platform/test_temp_dir.h"

namespace {

// The lock code finds its folder through XDG_RUNTIME_DIR, so pointing that at a fresh directory
// keeps the locks apart from a running program. The variable belongs to the whole process; SetUp
// sets it again for each test, which undoes what an earlier one left there.
class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
  std::string Folder() const { return dir_.File("orvane"); }
  TestTempDir dir_;
};

TEST_F(NamedLockTest, EveryNameStaysOneFileInsideTheFolder) {
  // Some names would leave the folder if used as paths. "a/b" and "a%2Fb" check that the escape
  // sign is itself escaped, and the two long names differ only in their last letter, so simply
  // cutting them to length would merge them.
  const std::string names[] = {"Global.ORV.Orvane", "_OV_USER_13800000000", "_OV_USER_../../x",
                               "..", ".", "a/b", "a%2Fb", "/etc/passwd", "", "名字",
                               "_OV_USER_" + std::string(300, 'x'),
                               "_OV_USER_" + std::string(300, 'x') + "y"};
  std::set<std::string> files;
  for (const std::string& name : names) {
    const std::string file = platform::EscapeLockName(name);
    EXPECT_EQ(file.find('/'), std::string::npos) << name;
    // No leading dot rules out "." and ".." as file names, along with hidden files.
    EXPECT_NE(file[0], '.') << name;
    EXPECT_LE(file.size(), 80u) << name;
    files.insert(file);
    int fd = -1;
    ASSERT_EQ(platform::AcquireNamedLock(name, &fd), 0) << name;
    platform::ReleaseNamedLock(fd);
  }
  EXPECT_EQ(files.size(), std::size(names));  // distinct names, distinct files
  EXPECT_EQ(platform::EscapeLockName("Global.ORV.Orvane"), "Global.ORV.Orvane");
  // The files stay after the locks are released, so one per name can still be counted here.
  size_t inside = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder())) inside += e.is_regular_file();
  EXPECT_EQ(inside, std::size(names));
  // Nothing was made beside the lock folder.
  const auto entries = std::distance(std::filesystem::directory_iterator(dir_.path()),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);
}

TEST_F(NamedLockTest, SecondAcquireInTheSameProcessConflicts) {
  int first = -1, second = -1;
  ASSERT_EQ(platform::AcquireNamedLock("Global.ORV.Orvane", &first), 0);
  // The lock also holds against its own process, and a refused call leaves the descriptor at -1,
  // so there is nothing to release.
  EXPECT_EQ(platform::AcquireNamedLock("Global.ORV.Orvane", &second), platform::kNamedLockBusy);
  EXPECT_EQ(second, -1);
  platform::ReleaseNamedLock(first);
  ASSERT_EQ(platform::AcquireNamedLock("Global.ORV.Orvane", &second), 0);
  platform::ReleaseNamedLock(second);
}

TEST_F(NamedLockTest, RefusesAFolderThatIsALinkSharedOrForeign) {
  struct Case {
    const char* what;
    // Builds the lock folder in a state that must be refused; "elsewhere" is used only as the
    // target of the link.
    void (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a link", [](const std::string& f, const std::string& e) {
         ::mkdir(e.c_str(), 0700);
         (void)!::symlink(e.c_str(), f.c_str());
       }},
      {"group rights", [](const std::string& f, const std::string&) {
         ::mkdir(f.c_str(), 0700);
         ::chmod(f.c_str(), 0750);
       }},
      {"others' rights", [](const std::string& f, const std::string&) {
         ::mkdir(f.c_str(), 0700);
         ::chmod(f.c_str(), 0701);
       }},
  };
  for (const Case& c : cases) {
    TestTempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    c.make(dir.File("orvane"), dir.File("elsewhere"));
    int fd = -1;
    EXPECT_LT(platform::AcquireNamedLock("Global.ORV.Orvane", &fd), 0) << c.what;
    // With the link followed, the lock file would turn up in the target folder, so a refusal after
    // creating it would not be enough.
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere/Global.ORV.Orvane"))) << c.what;
  }
  if (::geteuid() == 0) {  // only a privileged test can hand the folder to someone else
    TestTempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ASSERT_EQ(::mkdir(dir.File("orvane").c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.File("orvane").c_str(), 65534, 65534), 0);
    int fd = -1;
    // The rights are a correct 0700 here, so the owner alone is the reason for the refusal.
    EXPECT_EQ(platform::AcquireNamedLock("Global.ORV.Orvane", &fd), -EPERM);
  }
}

TEST_F(NamedLockTest, MakesAPrivateFolderAndFallsBackToTmp) {
  int fd = -1;
  ASSERT_EQ(platform::AcquireNamedLock("x", &fd), 0);
  platform::ReleaseNamedLock(fd);
  struct stat st;
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::unsetenv("XDG_RUNTIME_DIR");
  // The user id in the name keeps the fallback folders of different users apart in the shared
  // /tmp.
  EXPECT_EQ(platform::LockFolderPath(), "/tmp/orvane-" + std::to_string(::getuid()));
  ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  // A relative path would depend on the current directory, and two processes could then lock
  // different files; it is treated as if the variable were not set.
  EXPECT_EQ(platform::LockFolderPath(), "/tmp/orvane-" + std::to_string(::getuid()));
}

TEST_F(NamedLockTest, WakeSocketCarriesOneRequest) {
  platform::WakeListener listener;
  EXPECT_FALSE(platform::SendWake("Global.ORV.Orvane", 200));  // nobody listens yet
  ASSERT_EQ(listener.Listen("Global.ORV.Orvane"), 0);
  // The send that failed before Listen must not be delivered late.
  EXPECT_FALSE(listener.WaitForWake(10));
  // Sent from a second thread, so the test works whether or not the sender waits for the listener.
  std::thread waker([] { EXPECT_TRUE(platform::SendWake("Global.ORV.Orvane", 1000)); });
  EXPECT_TRUE(listener.WaitForWake(5000));
  // Joined before Close, so that the listener doesn't vanish while the request is still under way.
  waker.join();
  listener.Close();
  EXPECT_FALSE(platform::SendWake("Global.ORV.Orvane", 200));
}

}  // namespace
