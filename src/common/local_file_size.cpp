#include "common/local_file_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

int64_t GetLocalFileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  // Devices report no size; their end position is their size.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return end > 0 ? static_cast<int64_t>(end) : 0;
}

}  // namespace util
