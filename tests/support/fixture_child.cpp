/*
 * Runs a child program over two pipes and talks to it in lines. Start creates the pipes and spawns
 * the child, Write and ReadLine use the parent's ends, and Stop closes them and reaps the child.
 * ReadLine keeps what it read past a line in pending_ for the next call. A second Start needs a
 * Stop before it, since it overwrites the pid and both descriptors.
 */
#include "fixture_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace orvtest {

int SpawnWithStreams(std::vector<std::string> args, int stdin_fd, int stdout_fd) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipes from Start are close-on-exec, but a dup2 copy is not, so the program gets its ends
  // as 0 and 1.
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool WaitChild(int pid, int timeout_ms, int* status) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 || std::chrono::steady_clock::now() > end) return false;
    usleep(5000);
  }
}

FixtureChild::FixtureChild() { signal(SIGPIPE, SIG_IGN); }

bool FixtureChild::Start(std::vector<std::string> args) {
  int in[2], out[2];
  // Without O_CLOEXEC the child would also inherit the write end of its own input, and closing
  // to_child_ would not bring it the end of input.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_ = SpawnWithStreams(std::move(args), in[0], out[1]);
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  return pid_ > 0;
}

bool FixtureChild::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(to_child_, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FixtureChild::ReadLine(std::string* line, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Buffered text is searched before the clock is checked, so a line already read is returned
    // even with a timeout of 0. Reading "a\nb" yields "a" and leaves "b" waiting for its newline.
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{from_child_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void FixtureChild::Stop() {
  // Only the input is closed first: the output stays open until the wait is over, so that the
  // child does not hit a broken pipe while finishing.
  if (to_child_ >= 0) close(to_child_);
  to_child_ = -1;
  if (pid_ > 0) {
    int status = 0;
    if (!WaitChild(pid_, 5000, &status)) {
      kill(pid_, SIGKILL);
      WaitChild(pid_, 5000, &status);
    }
  }
  pid_ = -1;
  if (from_child_ >= 0) close(from_child_);
  from_child_ = -1;
}

}  // namespace orvtest
