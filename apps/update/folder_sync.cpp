/*
 * Flushes a folder's entries to disk and tells a real folder from a link, by means of lstat.
 */
#include "folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
