// CNamedMutex between processes: this binary runs itself as the other holder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/named_mutex.h"
#include "platform/codepage/utf8.h"
#include "platform/shell/spawn.h"
#include "tests/platform/test_temp_dir.h"

namespace {

const wchar_t kAppName[] = L"Global.ORV.Orvane";

// Child modes. "--try NAME": exit 0 when Create succeeds, 1 when not.
// "--hold NAME FILE": Create, write "1" or "0" to FILE, then wait to be killed.
int RunChild(int argc, char** argv) {
  // Both argv[1] and argv[2] exist, since main comes here only with at least three arguments.
  const std::string mode = argv[1];
  CNamedMutex mutex;
  const bool created = mutex.Create(platform::Utf8ToWide(argv[2]));
  // A successful try holds the mutex only until this process exits, so asking does not block later
  // callers.
  if (mode == "--try") return created ? 0 : 1;
  if (mode == "--hold" && argc == 4) {
    // The report is written under another name and then renamed, so the polling parent cannot read
    // a half-written file.
    const std::string temp = std::string(argv[3]) + ".part";
    TestTempDir::Write(temp, created ? "1" : "0");
    std::rename(temp.c_str(), argv[3]);
    std::this_thread::sleep_for(std::chrono::seconds(30));  // the test kills it long before
    return 0;
  }
  // Differs from both answers of "--try", so a wrong command line is not taken for one.
  return 3;
}

// Returns the child's exit code, 0 for created and 1 for refused. Negative values mean the
// question was not answered: -1 when the child did not start, -2 when it did not exit normally in
// time.
int TryInOtherProcess(const std::wstring& name) {
  const int pid = platform::SpawnProcess({"/proc/self/exe", "--try", platform::WideToUtf8(name)});
  if (pid <= 0) return -1;
  int status = 0;
  if (platform::WaitProcess(pid, 10000, &status) != 0 || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status);
}

class NamedMutexTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the folder is in place before the first mutex or child is made.
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }

  // Starts a holder and waits until it reports whether it created the mutex.
  int StartHolder(const std::wstring& name, bool* created) {
    // The counter gives each holder its own report file, so an earlier holder's answer cannot be
    // read as this one's.
    const std::string report = dir_.File("report" + std::to_string(holders_++));
    const int pid = platform::SpawnProcess(
        {"/proc/self/exe", "--hold", platform::WideToUtf8(name), report});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on a report, a failed start or the deadline. In the last two cases the report is empty
    // and created becomes false, so callers check the pid as well.
    while (pid > 0 && TestTempDir::Read(report).empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *created = TestTempDir::Read(report) == "1";
    return pid;
  }

  static void Kill(int pid) {
    ::kill(pid, SIGKILL);
    // Waits for the process to be gone, because the tests go on to expect that what it held is
    // free.
    int status = 0;
    (void)platform::WaitProcess(pid, 10000, &status);
  }

  TestTempDir dir_;
  int holders_ = 0;
};

TEST_F(NamedMutexTest, OnlyOneHolderAtATimeInThisOrAnotherProcess) {
  CNamedMutex first, second;
  ASSERT_TRUE(first.Create(kAppName));
  EXPECT_EQ(first.GetName(), kAppName);
  EXPECT_FALSE(second.Create(kAppName));
  // A refused Create leaves the object without a name, so GetName tells whether it holds anything.
  EXPECT_TRUE(second.GetName().empty());
  EXPECT_EQ(TryInOtherProcess(kAppName), 1);
  first.Close();
  EXPECT_TRUE(first.GetName().empty());
  EXPECT_EQ(TryInOtherProcess(kAppName), 0);
  EXPECT_TRUE(second.Create(kAppName));
  second.Close();
  first.Close();  // closing twice is harmless
}

TEST_F(NamedMutexTest, AHolderKilledWithSigkillFreesTheMutex) {
  bool created = false;
  const int pid = StartHolder(kAppName, &created);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(created);
  CNamedMutex mutex;
  EXPECT_FALSE(mutex.Create(kAppName));
  Kill(pid);
  // The same object can try again after a refusal.
  EXPECT_TRUE(mutex.Create(kAppName));
  mutex.Close();
}

TEST_F(NamedMutexTest, AChildStartedByTheHolderDoesNotKeepTheMutex) {
  CNamedMutex mutex;
  ASSERT_TRUE(mutex.Create(kAppName));
  // Started while the mutex is held, so anything the child inherited from the holder would still
  // be open after Close.
  const int child = platform::SpawnProcess({"sleep", "30"});
  ASSERT_GT(child, 0);
  mutex.Close();
  EXPECT_EQ(TryInOtherProcess(kAppName), 0);  // the sleeping child holds nothing
  Kill(child);
}

TEST_F(NamedMutexTest, AccountNamesOfAnyTextAreSeparateMutexes) {
  // The second name differs from the first only by "../../" and must not collapse into it. The
  // others cover a slash, text outside ASCII and an empty account.
  const std::wstring names[] = {L"_OV_USER_13800000000", L"_OV_USER_../../13800000000",
                                L"_OV_USER_a/b", L"_OV_USER_张三", L"_OV_USER_"};
  CNamedMutex held[std::size(names)];
  // Earlier names stay held while later ones are created, so two names that shared a lock would
  // make a Create fail.
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_TRUE(held[i].Create(names[i])) << i;
    EXPECT_EQ(TryInOtherProcess(names[i]), 1) << i;
  }
  for (CNamedMutex& m : held) m.Close();
  EXPECT_EQ(TryInOtherProcess(names[1]), 0);
}

TEST_F(NamedMutexTest, DestroyingTheObjectKeepsTheMutexHeld) {
  { CNamedMutex scoped; ASSERT_TRUE(scoped.Create(L"scoped")); }
  // The destructor does not release the mutex; Close or the end of the process does. A holder
  // therefore has to call Close to give the name up early.
  EXPECT_EQ(TryInOtherProcess(L"scoped"), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the test framework starts, so a spawned copy acts as a holder and does not run
  // the tests again.
  if (argc >= 3 && (std::string(argv[1]) == "--try" || std::string(argv[1]) == "--hold")) {
    return RunChild(argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
