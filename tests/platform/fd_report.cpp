// A child for the descriptor tests: writes one line "fd <n> <target>" per open
// descriptor above 2 (its own listing aside), then "end", to the file named by
// its argument (written beside it and renamed, so that a reader sees it whole).
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 3;
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == ::dirfd(dir)) continue;
    char target[PATH_MAX];
    const ssize_t n = ::readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
    out += "fd " + std::to_string(fd) + " " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
  }
  ::closedir(dir);
  out += "end\n";
  const std::string part = std::string(argv[1]) + ".part";
  std::FILE* f = std::fopen(part.c_str(), "we");
  if (!f) return 4;
  std::fwrite(out.data(), 1, out.size(), f);
  if (std::fclose(f) != 0 || std::rename(part.c_str(), argv[1]) != 0) return 5;
  return 0;
}
