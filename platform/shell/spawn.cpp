/*
 * Starts programs from an argument vector, waits for them and collects their output. Each start
 * resolves argv[0] with FindProgram first, so a missing program gives -ENOENT before any process
 * or pipe exists. SpawnProcess and RunProgramOutput use posix_spawn and leave a child that
 * WaitProcess must reap; RunProgramOutput does that itself. SpawnDetached forks twice instead and
 * learns the outcome over a close-on-exec pipe. Failures come back as negative errno values, which
 * keeps them apart from pids and from the positive kWaitTimedOut.
 */
#include "platform/shell/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // The regular-file test matters because access with X_OK also succeeds on a directory that may
  // be searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pointers borrow the strings of `argv`, which must stay alive and unchanged until the spawn
// or exec. The closing null is the end mark that exec requires.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// False on end of file as well as on error; SpawnDetached relies on this to recognise a successful
// exec.
bool ReadInt(int fd, int* value) {
  char* p = reinterpret_cast<char*>(value);
  size_t got = 0;
  while (got < sizeof *value) {
    const ssize_t n = ::read(fd, p + got, sizeof *value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Closes every descriptor from `first` on, except `keep` (which is
// close-on-exec itself). Async-signal-safe: called between fork and exec.
void CloseDescriptorsFrom(int first, int keep) {
  auto close_range = [](unsigned lo, unsigned hi) {
    if (lo > hi) return;
    if (::syscall(SYS_close_range, lo, hi, 0) == 0) return;
    // Kernels before close_range: close one by one up to the limit.
    struct rlimit limit;
    // The callers' range ends at ~0u, so this bound keeps the loop finite even where the limit is
    // unlimited.
    const unsigned top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                             ? static_cast<unsigned>(limit.rlim_cur)
                             : 65536u;
    for (unsigned fd = lo; fd <= hi && fd < top; ++fd) ::close(static_cast<int>(fd));
  };
  // Closes the two ranges around `keep`. With first 3 and keep 3 the lower range is 3 to 2, which
  // the lambda skips; with keep 7 it closes 3 to 6, then 8 and up.
  if (keep >= first) {
    close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep) - 1);
    close_range(static_cast<unsigned>(keep) + 1, ~0u);
  } else {
    close_range(static_cast<unsigned>(first), ~0u);
  }
}

void WriteInt(int fd, int value) {
  // Async-signal-safe only: called between fork and exec.
  ssize_t n;
  do {
    n = ::write(fd, &value, sizeof value);
  } while (n < 0 && errno == EINTR);
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* env = std::getenv("PATH");
  const std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry means the current directory: "/usr/bin::/bin" tries "./name" second, and a
    // PATH that is set but empty tries only that.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

int SpawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return -EINVAL;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) return -ENOENT;
  std::vector<char*> args = ArgvPointers(argv);
  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever this process set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and the default set take effect only when their flags are given.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Only the standard streams reach the child, also descriptors that a
  // library opened without close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // posix_spawn returns the error number itself rather than setting errno.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? static_cast<int>(pid) : -rc;
}

int SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return -EINVAL;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) return -ENOENT;
  // Built before the fork, since allocating in the child of a threaded process could hang on a
  // heap lock held by another thread.
  std::vector<char*> args = ArgvPointers(argv);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -errno;

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int rc = -errno;
    ::close(report[0]);
    ::close(report[1]);
    return rc;
  }
  if (middle == 0) {
    ::close(report[0]);
    const pid_t child = ::fork();
    if (child == 0) {
      // An ignored signal and the signal mask both survive exec, so they are reset by hand here.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      CloseDescriptorsFrom(3, report[1]);
      ::execve(program.c_str(), args.data(), environ);
      WriteInt(report[1], -errno);
      ::_exit(127);
    }
    // The pid and a failed exec's error may arrive in either order. An error read first is
    // negative and is returned as it is; one read second replaces the pid.
    WriteInt(report[1], child < 0 ? -errno : static_cast<int>(child));
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  // Reaps the intermediate, which exits without waiting for the program.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int pid = -ECHILD;
  int exec_error = 0;
  // After a successful exec the last write end is closed, so the second read meets end of file and
  // the pid stands.
  if (ReadInt(report[0], &pid) && pid > 0 && ReadInt(report[0], &exec_error)) pid = exec_error;
  ::close(report[0]);
  return pid;
}

int RunProgramOutput(const std::vector<std::string>& argv, int timeout_ms, std::string* output, int* status) {
  output->clear();
  if (argv.empty()) return -EINVAL;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) return -ENOENT;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -errno;
  std::vector<char*> args = ArgvPointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return -rc;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program closed its output
    // Output beyond the limit is still read but dropped, so the program never blocks on a full
    // pipe. With 65000 bytes kept, a read of 4096 adds 536.
    if (output->size() < 65536) output->append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 65536 - output->size())));
  }
  ::close(out[0]);
  if (timed_out) {
    ::kill(pid, SIGKILL);
    (void)WaitProcess(pid, -1, status);
    return kWaitTimedOut;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Closing its output does not mean the program has ended, so the exit gets the time left.
  // Clamped at 0 because a negative timeout would wait without limit.
  const int waited = WaitProcess(pid, static_cast<int>(std::max<int64_t>(left.count(), 0)), status);
  if (waited == kWaitTimedOut) {
    ::kill(pid, SIGKILL);
    (void)WaitProcess(pid, -1, status);
  }
  return waited;
}

int WaitProcess(int pid, int timeout_ms, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    // A negative timeout blocks in waitpid, so the deadline below is never consulted; 0 checks
    // once and returns.
    const pid_t r = ::waitpid(pid, status, timeout_ms < 0 ? 0 : WNOHANG);
    if (r == pid) return 0;
    if (r < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (std::chrono::steady_clock::now() >= deadline) return kWaitTimedOut;
    std::this_thread::sleep_for(pause);
    // The pause doubles from 0.5 ms up to 32 ms, so short programs are noticed quickly and long
    // ones cost few wakeups.
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

}  // namespace platform
