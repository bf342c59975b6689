// A stand-in for the launcher App/orvane, for the updater and for a setup
// package in the tests of the starter and the updater. Copied into a test
// installation, it appends to "<its path>.record" what it was started with:
//   run <pid>
//   arg <argument>        one line per argument
//   fd <target>           one line per open descriptor above 2
//   end
// and then behaves as "<its path>.conf" says (key=value lines):
//   lock=1         hold the installation's "running" lock shared (the
//                  installation is the folder above the program's folder)
//   probe=FOLDER   record "probe free" or "probe busy": whether the
//                  "running" lock of FOLDER could be taken exclusively
//   stay_ms=N      keep running up to N ms (SIGTERM ends it, see below)
//   ignore_term=1  ignore SIGTERM
//   wait_for=PATH  while staying, end as soon as PATH exists
//   exit=N         the exit code
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/runlock/running_lock.h"

namespace {

std::string SelfPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::map<std::string, std::string> ReadConf(const std::string& path) {
  std::map<std::string, std::string> conf;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

std::string OpenDescriptors() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  while (struct dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(dir)) continue;
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) out += "fd " + std::string(target, static_cast<size_t>(n)) + "\n";
  }
  ::closedir(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = SelfPath();
  std::map<std::string, std::string> conf = ReadConf(self + ".conf");
  if (conf["ignore_term"] == "1") ::signal(SIGTERM, SIG_IGN);

  std::string record = "run " + std::to_string(::getpid()) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg " + std::string(argv[i]) + "\n";
  record += OpenDescriptors();

  const std::string folder = self.substr(0, self.find_last_of('/'));
  platform::RunningLock running(folder.substr(0, folder.find_last_of('/')));
  if (conf["lock"] == "1" && !running.TryLockShared()) record += "lock refused\n";
  if (!conf["probe"].empty()) {
    platform::RunningLock probe(conf["probe"]);
    record += probe.TryLockExclusive() ? "probe free\n" : "probe busy\n";
  }
  record += "end\n";
  const int fd = ::open((self + ".record").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, record.data(), record.size());
    ::close(fd);
  }

  const int stay_ms = conf.count("stay_ms") ? std::atoi(conf["stay_ms"].c_str()) : 0;
  const std::string wait_for = conf["wait_for"];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stay_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (!wait_for.empty() && ::access(wait_for.c_str(), F_OK) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return conf.count("exit") ? std::atoi(conf["exit"].c_str()) : 0;
}
