// Which processes of this machine hold a text in their command line (any
// user may read /proc/<pid>/cmdline): the OA tests' check that no password
// digest is passed to a program.
#pragma once

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orv_test {

// The pids of every process whose command line holds `text`, each followed by a blank.
inline std::string ProcessesHolding(const std::string& text) {
  std::string found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
    std::stringstream line;
    line << in.rdbuf();
    if (line.str().find(text) != std::string::npos) found += std::string(e->d_name) + " ";
  }
  ::closedir(d);
  return found;
}

}  // namespace orv_test
