/*
 * Runs a program on a new pseudo-terminal and drives it from the master side. The constructor
 * forks the child onto the slave side, and Type writes to the master. WaitFor and WaitExit both
 * read through ReadSome, which appends to screen_, so output drained by one call can still be
 * matched by a later WaitFor, which searches from cursor_.
 */
#include "pty_process.h"

#include "child_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name == nullptr) return;
  slave_name_ = name;
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which must not change from here on.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // A new session has no controlling terminal, which TIOCSCTTY requires of its caller.
    setsid();
    const int slave = open(slave_name_.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  int code;
  if (pid_ > 0 && !WaitExit(100, &code)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProcess::Type(const std::string& text) {
  if (master_ >= 0) (void)!write(master_, text.data(), text.size());
}

bool PtyProcess::ReadSome(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(master_, chunk, sizeof chunk);
  if (n <= 0) return false;  // EIO once the terminal's last user is gone
  screen_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool PtyProcess::WaitFor(const std::string& text, int timeout_ms) {
  // One deadline covers all the reads, so output arriving in small pieces does not extend the
  // wait.
  const int64_t until = SteadyNowMs() + timeout_ms;
  for (;;) {
    const size_t at = screen_.find(text, cursor_);
    if (at != std::string::npos) {
      // The same text matches again only if it is shown a second time.
      cursor_ = at + text.size();
      return true;
    }
    const int64_t left = until - SteadyNowMs();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
  }
}

bool PtyProcess::Settings(termios* out) const {
  const int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  const bool ok = tcgetattr(slave, out) == 0;
  close(slave);
  return ok;
}

bool PtyProcess::WaitExit(int timeout_ms, int* code) {
  // The terminal is drained meanwhile, so that a full one never stalls the child.
  const bool ended = WaitChildExit(&pid_, timeout_ms, code, [this] {
    while (ReadSome(0)) {
    }
  });
  // Output written just before the exit may still be in the terminal.
  if (ended) {
    while (ReadSome(0)) {
    }
  }
  return ended;
}

}  // namespace testing_support
