/*
 * Finds the running processes of an installation's programs through /proc and ends them. Find
 * turns each match into a target holding an open pidfd, and signalling and waiting go through that
 * descriptor instead of the process id. The pidfds are owned by whoever holds the target list:
 * WaitForEnd closes those of ended processes, and its caller closes the rest. Ending runs in two
 * rounds, SIGTERM and then SIGKILL, each followed by its own wait.
 */
#include "client_processes.h"

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "common/log_manager.h"

namespace {

// Through syscall(): the C library's declarations lack C linkage in some versions.
int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void SendSignal(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

struct Target {
  pid_t pid;
  int pidfd;
};

std::string ProcPath(pid_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::string Executable(pid_t pid) {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the length comes from its result. A process that is
  // gone, or whose link may not be read, gives an empty string, which matches no program.
  const ssize_t n = ::readlink(ProcPath(pid, "exe").c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The real user id from the "Uid:" line of /proc/<pid>/status, or -1.
long RealUid(pid_t pid) {
  std::ifstream in(ProcPath(pid, "status"));
  std::string line;
  while (std::getline(in, line)) {
    // The line lists several ids, the real one first; strtol stops at the white space after it, so
    // "Uid: 1000 0 0 0" gives 1000.
    if (line.compare(0, 4, "Uid:") == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

// A zombie has ended already: it only waits for its parent to collect it.
bool IsZombie(pid_t pid) {
  std::ifstream in(ProcPath(pid, "stat"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that ends it. In "42 (a) b) S 1" the state is the S two characters further on. An
  // empty text means that the process has gone, which counts as ended.
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  return text[close + 2] == 'Z' || text[close + 2] == 'X';
}

std::vector<std::string> Resolved(const std::vector<std::string>& programs) {
  std::vector<std::string> out;
  for (const std::string& p : programs) {
    char buffer[PATH_MAX];
    // The exe link in /proc holds a resolved path, so the programs must be resolved too. One that
    // does not exist is dropped from the list.
    if (::realpath(p.c_str(), buffer)) out.emplace_back(buffer);
  }
  return out;
}

bool IsOneOf(pid_t pid, const std::vector<std::string>& resolved) {
  const std::string exe = Executable(pid);
  for (const std::string& r : resolved)
    if (!exe.empty() && exe == r) return true;
  return false;
}

// The pidfd is opened before the checks, so that it names the process that
// passed them.
std::vector<Target> Find(const std::vector<std::string>& programs, pid_t spared) {
  std::vector<Target> found;
  const std::vector<std::string> resolved = Resolved(programs);
  if (resolved.empty()) return found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const long me = static_cast<long>(::getuid());
  const pid_t self = ::getpid();
  while (struct dirent* entry = ::readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 0 || pid == self || pid == spared) continue;
    const int pidfd = OpenPidfd(pid);
    // Typically the process ended after readdir listed it.
    if (pidfd < 0) continue;
    if (RealUid(pid) == me && IsOneOf(pid, resolved) && !IsZombie(pid)) {
      found.push_back({pid, pidfd});
    } else {
      ::close(pidfd);
    }
  }
  ::closedir(proc);
  return found;
}

// Waits until every target has ended or the time is up; returns those left
// and closes the pidfds of the others.
std::vector<Target> WaitForEnd(std::vector<Target> targets, int wait_ms) {
  // One deadline covers all rounds of the loop, so processes that end one by one do not extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!targets.empty()) {
    std::vector<pollfd> fds;
    for (const Target& t : targets) fds.push_back({t.pidfd, POLLIN, 0});
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now()).count();
    if (left_ms <= 0) break;
    // After a timeout or an interrupting signal every revents is 0: all targets are kept, and the
    // next round computes the time left again.
    if (::poll(fds.data(), fds.size(), static_cast<int>(left_ms)) < 0 && errno != EINTR) break;
    std::vector<Target> running;
    for (size_t i = 0; i < targets.size(); ++i) {
      // Readable once the process has terminated, collected or not.
      if (fds[i].revents != 0) {
        ::close(targets[i].pidfd);
      } else {
        running.push_back(targets[i]);
      }
    }
    targets.swap(running);
  }
  return targets;
}

void Signal(const std::vector<Target>& targets, int signal) {
  for (const Target& t : targets) SendSignal(t.pidfd, signal);
}

}  // namespace

std::vector<pid_t> FindProgramProcesses(const std::vector<std::string>& programs, pid_t spared) {
  std::vector<pid_t> pids;
  for (const Target& t : Find(programs, spared)) {
    pids.push_back(t.pid);
    ::close(t.pidfd);
  }
  return pids;
}

// Each round may take the full wait_ms, so 5000 can block for about 10 seconds. With no matching
// process the result is true at once.
bool EndProgramProcesses(const std::vector<std::string>& programs, pid_t spared, int wait_ms) {
  std::vector<Target> targets = Find(programs, spared);
  for (const Target& t : targets)
    WriteLevelLog(LOG_LEVEL_INFO, "update: ending client process %d", static_cast<int>(t.pid));
  Signal(targets, SIGTERM);
  targets = WaitForEnd(std::move(targets), wait_ms);
  if (targets.empty()) return true;
  for (const Target& t : targets)
    WriteLevelLog(LOG_LEVEL_WARNING, "update: process %d ignores SIGTERM, killing it",
                  static_cast<int>(t.pid));
  Signal(targets, SIGKILL);
  targets = WaitForEnd(std::move(targets), wait_ms);
  // Closing the pidfds does not shorten the list, so its being empty still decides the result
  // below.
  for (const Target& t : targets) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: process %d did not end", static_cast<int>(t.pid));
    ::close(t.pidfd);
  }
  return targets.empty();
}
