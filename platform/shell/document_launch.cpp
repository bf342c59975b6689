/*
 * Starts a program for a document, follows it to its end, and tells whether a document is still in
 * use. Questions about the program go through Reap, which records the end in ended_ and status_; a
 * pidfd serves for waiting and signalling where the kernel gives one, else WaitProcess does the
 * waiting. IsDocumentHeld joins three signs: the launched program, an office lock file, and other
 * processes' open files from a briefly cached scan of /proc.
 */
#include "platform/shell/document_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "platform/shell/spawn.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace platform {

int DocumentLaunch::Start(const std::vector<std::string>& argv, std::unique_ptr<DocumentLaunch>* out) {
  const int pid = SpawnProcess(argv);
  if (pid < 0) return pid;
  // A kernel without pidfd_open leaves -1 here; the program can then still be waited for, but not
  // signalled.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) (void)::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  else pidfd = -1;
  out->reset(new DocumentLaunch(pid, pidfd));
  return 0;
}

DocumentLaunch::~DocumentLaunch() {
  // A program still running is left to itself; one that ended is reaped.
  (void)Reap(0);
  if (pidfd_ >= 0) ::close(pidfd_);
}

// True once the program has ended; a timeout of 0 asks without blocking. The result is kept
// because a child's status can be collected just once.
bool DocumentLaunch::Reap(int timeout_ms) {
  if (ended_) return true;
  if (pidfd_ >= 0) {
    if (timeout_ms > 0) {
      pollfd p{pidfd_, POLLIN, 0};
      while (::poll(&p, 1, timeout_ms) < 0 && errno == EINTR) {
      }
    }
    // Zeroed first: with WNOHANG and nothing ended, waitid succeeds and si_pid stays 0.
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0) {
      // Reaped elsewhere or never ours: it runs no more for us.
      ended_ = errno == ECHILD;
      return ended_;
    }
    if (info.si_pid == 0) return false;
    ended_ = true;
    // Rebuilds a wait status: exit code 3 becomes 768, which WEXITSTATUS reads as 3; a kill by
    // signal 9 stays 9, as WTERMSIG expects.
    status_ = info.si_code == CLD_EXITED ? W_EXITCODE(info.si_status, 0) : info.si_status;
    return true;
  }
  int status = 0;
  const int rc = WaitProcess(pid_, timeout_ms, &status);
  if (rc == kWaitTimedOut) return false;
  ended_ = true;
  // A wait that failed other than by timeout also counts as ended, with status 0.
  status_ = rc == 0 ? status : 0;
  return true;
}

bool DocumentLaunch::IsRunning() { return !Reap(0); }

bool DocumentLaunch::Terminate(int grace_ms) {
  if (Reap(0)) return true;
  // Without a pidfd no signal is sent; the program merely gets the grace time to end by itself.
  if (pidfd_ < 0) return Reap(grace_ms);
  (void)Signal(SIGTERM);
  if (Reap(grace_ms)) return true;
  (void)Signal(SIGKILL);
  return Reap(5000);
}

void DocumentLaunch::RequestEnd() {
  if (!Reap(0)) (void)Signal(SIGTERM);
}

bool DocumentLaunch::Signal(int signal) {
  if (pidfd_ < 0) return false;
  return ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

bool DocumentLaunch::WaitExit(int timeout_ms, int* status) {
  if (!Reap(timeout_ms)) return false;
  if (status != nullptr) *status = status_;
  return true;
}

namespace {

// What the processes of this user other than this one have open: every
// descriptor's link text in /proc/<pid>/fd. Kept for a short while, so that
// a round over many watched documents reads /proc once.
class OpenFileSnapshot {
 public:
  bool Contains(const std::string& target) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // The second test forces the first scan even where the steady clock itself is still near zero.
    if (now - taken_ > kLifetime || taken_ == std::chrono::steady_clock::time_point()) {
      Take();
      // Read again after the scan, so that a slow scan does not use up its own lifetime.
      taken_ = std::chrono::steady_clock::now();
    }
    return targets_.count(target) != 0;
  }

 private:
  static constexpr std::chrono::milliseconds kLifetime{250};

  void Take() {
    targets_.clear();
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
      const std::string base = std::string("/proc/") + entry->d_name;
      struct stat owner {};
      if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != me) continue;
      const std::string fd_folder = base + "/fd/";
      DIR* fds = ::opendir(fd_folder.c_str());
      if (fds == nullptr) continue;
      while (const dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.') continue;
        char link[4096];
        const ssize_t n = ::readlink((fd_folder + fd->d_name).c_str(), link, sizeof link);
        // readlink adds no terminator and cuts silently, so a result that fills the buffer is
        // dropped; "socket:[5]" fails the slash test.
        if (n > 0 && link[0] == '/' && static_cast<size_t>(n) < sizeof link) targets_.emplace(link, static_cast<size_t>(n));
      }
      ::closedir(fds);
    }
    ::closedir(proc);
  }

  std::mutex mutex_;  // guards the members below
  std::chrono::steady_clock::time_point taken_;
  std::unordered_set<std::string> targets_;
};

}  // namespace

bool IsFileOpenByOtherProcess(const std::string& path) {
  // The kernel names an open file by its resolved path.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  // Never deleted, so threads still asking during process exit find it alive.
  static OpenFileSnapshot* snapshot = new OpenFileSnapshot;
  return snapshot->Contains(resolved);
}

std::string OfficeLockFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + ".~lock." + name + "#";
}

bool IsDocumentHeld(const std::string& path, DocumentLaunch* launch) {
  // The checks run from cheap to costly; /proc is consulted last, when neither the program nor a
  // lock file has settled the answer.
  if (launch != nullptr && launch->IsRunning()) return true;
  struct stat st {};
  if (::lstat(OfficeLockFilePath(path).c_str(), &st) == 0) return true;
  return IsFileOpenByOtherProcess(path);
}

// Returns 1 for a handler, 0 for none, -1 when it cannot be told. A nonzero exit code makes the
// type query count as untold, while the default query is judged by its output once it has exited
// normally.
int HasDefaultApplication(const std::string& path, int timeout_ms) {
  std::string type;
  int status = 0;
  if (RunProgramOutput({"xdg-mime", "query", "filetype", path}, timeout_ms, &type, &status) != 0 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
  if (type.empty()) return 0;
  std::string handler;
  if (RunProgramOutput({"xdg-mime", "query", "default", type}, timeout_ms, &handler, &status) != 0 ||
      !WIFEXITED(status))
    return -1;
  while (!handler.empty() && (handler.back() == '\n' || handler.back() == ' ')) handler.pop_back();
  return handler.empty() ? 0 : 1;
}

}  // namespace platform
