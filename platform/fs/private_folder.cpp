/*
 * Creates folders with mkdir first and looks at what exists only after EEXIST, so two processes
 * making the same folder both succeed.
 */
#include "platform/fs/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

int MakePrivateFolder(const std::string& path) {
  if (path.empty()) return -ENOENT;
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  if (errno != EEXIST) return -errno;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -errno;
  return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

int MakePrivateFolders(const std::string& path) {
  if (path.empty()) return -ENOENT;
  // Each level from the top; "a//b" and a trailing "/" make no empty levels.
  for (size_t next = path.find('/', 1); next != std::string::npos; next = path.find('/', next + 1)) {
    // For "a//b" the first slash creates "a" and the second is skipped.
    if (path[next - 1] == '/') continue;
    const int rc = MakePrivateFolder(path.substr(0, next));
    if (rc != 0) return rc;
  }
  // The loop handles only levels followed by a slash: "a/b" still needs "a/b" made here, "a/b/"
  // does not.
  return path.back() == '/' ? 0 : MakePrivateFolder(path);
}

}  // namespace platform
