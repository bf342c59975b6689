// Starting programs with an argument vector, waiting with a limit, and the
// browser command.
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/browser.h"
#include "platform/shell/spawn.h"
#include "tests/platform/fd_report.h"
#include "tests/platform/test_temp_dir.h"

namespace {

// A script that writes each of its arguments on a line of `record`.
std::string RecordingScript(const TestTempDir& dir, const std::string& record) {
  // Running the script by its path needs both the "#!" line and the execute bit set after the
  // write.
  const std::string script = dir.File("record.sh");
  // Arguments go out one per line and "end" comes last, so a record that ends in "end" is
  // complete. Started with "one", the script leaves "one\nend\n"; without arguments it leaves just
  // "end\n". The record path stands between single quotes in the script, so it must not contain
  // one itself.
  TestTempDir::Write(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
                                 "'; done\nprintf 'end\\n' >> '" + record + "'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

// Polls every 10 ms, for programs whose end cannot be waited for. After 10 seconds it returns
// whatever it read last, so the caller's comparison fails and prints the partial text.
std::string WaitForRecord(const std::string& record) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = TestTempDir::Read(record);
    // The size check has to come first: with fewer than 4 bytes the subtraction would wrap around
    // and compare would throw. A record that does not exist yet reads as empty and lands here too.
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

TEST(Spawn, PassesEveryArgumentAsItIs) {
  TestTempDir dir;
  const std::string record = dir.File("args.txt");
  const std::string script = RecordingScript(dir, record);
  // Each argument holds something a shell would split, expand or run. Reaching the record
  // unchanged, one per line, shows that no shell parsed them on the way.
  const int pid = platform::SpawnProcess({script, "a b", "$(touch x)", "; rm -rf /", "'\""});
  ASSERT_GT(pid, 0);
  // On Linux -1 does not count as a normal exit, so the check below also fails if WaitProcess
  // leaves status unwritten.
  int status = -1;
  // The script has exited once this returns 0, so the record can be read without polling.
  ASSERT_EQ(platform::WaitProcess(pid, 10000, &status), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(TestTempDir::Read(record), "a b\n$(touch x)\n; rm -rf /\n'\"\nend\n");
}

TEST(Spawn, ReportsMissingProgramsAndTimesOut) {
  // A failed start is reported by the call itself as a negative errno value, which cannot be
  // mistaken for a pid.
  EXPECT_EQ(platform::SpawnProcess({"/nonexistent/program"}), -ENOENT);
  // A name without a slash is looked up in PATH, as "sleep" is below.
  EXPECT_EQ(platform::SpawnProcess({"no-such-program-here"}), -ENOENT);
  EXPECT_EQ(platform::SpawnProcess({}), -EINVAL);
  EXPECT_EQ(platform::SpawnDetached({"/nonexistent/program"}), -ENOENT);

  const int pid = platform::SpawnProcess({"sleep", "5"});
  ASSERT_GT(pid, 0);
  int status = 0;
  // The 50 ms limit runs out long before the 5 second sleep does. The timed-out wait leaves the
  // child running and still to be reaped.
  EXPECT_EQ(platform::WaitProcess(pid, 50, &status), platform::kWaitTimedOut);
  ::kill(pid, SIGKILL);
  // This second wait collects the killed child, so no zombie stays behind, and its status must now
  // show a signal instead of an exit code.
  ASSERT_EQ(platform::WaitProcess(pid, 5000, &status), 0);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(Spawn, DetachedProgramsNeedNoReaping) {
  TestTempDir dir;
  const std::string record = dir.File("args.txt");
  const int pid = platform::SpawnDetached({RecordingScript(dir, record), "one"});
  ASSERT_GT(pid, 0);
  // The pid is no use for waiting here, so the script's last line is the sign that it has
  // finished.
  EXPECT_EQ(WaitForRecord(record), "one\nend\n");
  int status = 0;
  EXPECT_EQ(platform::WaitProcess(pid, 0, &status), -ECHILD);  // not our child
}

// Ignored signals and the blocked mask normally pass through fork and exec. The test therefore
// ignores SIGPIPE and blocks SIGUSR1 in itself, then checks that neither setting reaches a child
// on either start path.
TEST(Spawn, ChildrenStartWithDefaultSignals) {
  TestTempDir dir;
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  for (bool detached : {false, true}) {
    const std::string out = dir.File(detached ? "detached" : "child");
    // grep writes to a ".part" file that is renamed afterwards, so `out` appears with its full
    // contents. The loop below tests only for existence and could otherwise read a half-written
    // file.
    const std::vector<std::string> argv = {
        "sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status > " + out + ".part; mv " + out +
                        ".part " + out};
    const int pid = detached ? platform::SpawnDetached(argv) : platform::SpawnProcess(argv);
    ASSERT_GT(pid, 0);
    int status = 0;
    // Only the direct child can be waited for; the detached one is noticed by its file appearing.
    if (!detached) {
      ASSERT_EQ(platform::WaitProcess(pid, 10000, &status), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = TestTempDir::Read(out);
    const size_t blk = text.find("SigBlk:"), ign = text.find("SigIgn:");
    ASSERT_NE(blk, std::string::npos) << text;
    ASSERT_NE(ign, std::string::npos) << text;
    // The value is a hexadecimal mask after the 7 characters of "SigBlk:"; stoull skips the blank
    // before it and stops at the line end. The whole mask must be zero.
    EXPECT_EQ(std::stoull(text.substr(blk + 7), nullptr, 16), 0u) << text;
    // Signal n is bit n - 1, so SIGPIPE, 13 on Linux, is bit 12 or 0x1000. Other ignored signals
    // do not matter here.
    EXPECT_EQ(std::stoull(text.substr(ign + 7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << text;
  }
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(Spawn, ChildrenGetOnlyTheStandardStreams) {
  TestTempDir dir;
  // Descriptors opened as a library might: without close-on-exec.
  const int file = ::open(dir.File("held").c_str(), O_WRONLY | O_CREAT, 0600);
  int pair[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Both start paths run while the file and both socket ends are open, with separate report names
  // so that the second run cannot read the first one's result.
  for (bool detached : {false, true}) {
    SCOPED_TRACE(detached ? "detached" : "child");
    EXPECT_EQ(ChildDescriptors(dir.File(detached ? "detached.txt" : "child.txt"), detached), "end\n");
  }
  ::close(file);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(Browser, TakesBrowserListThenXdgOpen) {
  TestTempDir dir;
  const std::string fake = dir.File("xdg-open");
  TestTempDir::Write(fake, "#!/bin/sh\n");
  ::chmod(fake.c_str(), 0755);
  ::setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);

  ::unsetenv("BROWSER");
  EXPECT_EQ(platform::BrowserProgram(), fake);
  // The address stays one argument in spite of its space.
  EXPECT_EQ(platform::BrowserCommand("http://a b"), (std::vector<std::string>{fake, "http://a b"}));

  ::setenv("BROWSER", "missing-browser --x:sh -c %s:true", 1);
  // Colons separate the entries: "missing-browser --x", "sh -c %s" and "true". The second is the
  // first that can be found, so "true" is not reached, and the semicolon in the address does not
  // split it.
  const std::vector<std::string> command = platform::BrowserCommand("http://x;y");
  // The first entry is missing; the second one runs, the address where "%s" stood.
  EXPECT_EQ(command, (std::vector<std::string>{platform::FindProgram("sh"), "-c", "http://x;y"}));

  ::setenv("BROWSER", "", 1);
  ::setenv("PATH", "/nonexistent", 1);
  // With no program to be found, the result is an empty command, which callers must check for
  // before starting it.
  EXPECT_TRUE(platform::BrowserCommand("http://x").empty());
  EXPECT_EQ(platform::BrowserProgram(), "");
}

}  // namespace
