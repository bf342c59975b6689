/*
 * Gives each store test its own directory tree and runs the sqlite3 tool on database files. Sqlite
 * starts a child through Spawn, drains its output to the end with ReadUntil and only then collects
 * it with Reap, so a child that prints a lot cannot block on a full pipe while the parent waits
 * for its exit. HeldReadTransaction uses the same helpers but stops reading at a marker and leaves
 * the child running until it is destroyed. kWaitMillis limits each wait separately.
 */
#include "store_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log_manager.h"
#include "platform/protect/data_protection.h"

extern char** environ;

namespace store_test {
namespace {

constexpr int kWaitMillis = 10000;

// Starts sqlite3 with `args`; its stdout and stderr go to *out, its stdin comes from *in.
pid_t Spawn(const std::vector<std::string>& args, int* in, int* out) {
  int to_child[2], from_child[2];
  // The close-on-exec flag keeps the parent's pipe ends out of the child; otherwise the child
  // would hold a write end of its own stdin and never see it close. The dup2 copies at 0, 1 and 2
  // do not carry the flag.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // While the parent kept this write end open, ReadUntil could never reach end of file.
  close(from_child[1]);
  *in = to_child[1];
  *out = from_child[0];
  return pid;
}

// Reads until `until` appears (or EOF when empty), within the wait limit.
bool ReadUntil(int fd, const std::string& until, std::string* text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMillis);
  char buf[4096];
  while (until.empty() || text->find(until) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll returns to the deadline check, which decides whether to
    // give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    // End of file is success only when no marker was asked for.
    if (n <= 0) return until.empty();
    text->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Waits for the child within the limit, then kills it.
int Reap(pid_t pid) {
  int status = 0;
  for (int i = 0; i < kWaitMillis / 10; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A killed child gives a status for which WIFEXITED is false, so Sqlite reports it as a failed
  // run.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

void StoreTest::SetUp() {
  char pattern[] = "/tmp/orv_store_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  home_ = root_ + "/home";
  base_ = root_ + "/base";
  ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(base_.c_str(), 0700), 0);
  setenv("HOME", home_.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  platform::SetProtectionKeyFolder("");
  SetLogBaseDir(base_);
  OpenLog();
}

void StoreTest::TearDown() {
  CloseLog();
  // rm cannot remove entries from a folder without write permission, so a test may restrict base_
  // and leave it that way.
  chmod(base_.c_str(), 0700);
  ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
}

std::shared_ptr<util::DatabaseUtil> StoreTest::OpenStore() {
  auto db = std::make_shared<util::DatabaseUtil>();
  db->SetBaseFolder(base_);
  EXPECT_TRUE(db->OpenCommonDatabase());
  return db;
}

std::string StoreTest::Logs() const {
  std::string all;
  const std::string folder = base_ + "/log";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return all;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') all += ReadFile(folder + "/" + e->d_name);
  }
  closedir(dir);
  return all;
}

std::string Sqlite(const std::string& db, const std::string& sql) {
  int in = -1, out = -1;
  const pid_t pid = Spawn({"sqlite3", "-batch", db, sql}, &in, &out);
  EXPECT_GT(pid, 0) << "sqlite3 not started";
  close(in);
  std::string text;
  EXPECT_TRUE(ReadUntil(out, "", &text)) << "sqlite3 did not finish";
  close(out);
  // Reap must not see -1: waitpid would take it as any child.
  if (pid <= 0) return text;
  const int status = Reap(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql << "\n" << text;
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

HeldReadTransaction::HeldReadTransaction(const std::string& db) {
  pid_ = Spawn({"sqlite3", "-batch", db}, &to_child_, &from_child_);
  if (pid_ <= 0) return;
  // BEGIN alone takes no lock in SQLite; the SELECT starts the read, and the marker is printed
  // after it.
  const std::string script = "BEGIN;\nSELECT count(*) FROM sqlite_master;\n.print HOLDING\n";
  if (write(to_child_, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return;
  std::string text;
  holding_ = ReadUntil(from_child_, "HOLDING", &text);
}

HeldReadTransaction::~HeldReadTransaction() {
  if (to_child_ >= 0) close(to_child_);  // the tool ends when its input closes
  if (pid_ > 0) Reap(pid_);
  if (from_child_ >= 0) close(from_child_);
}

}  // namespace store_test
