/*
 * Works out the per-user folder, opens it after checking it, and maps mutex names to file names
 * inside it. Owner and mode are read from the open descriptor, so they hold for the very folder
 * that is returned.
 */
#include "platform/mutex/lock_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {

std::string LockFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/orvane";
  return "/tmp/orvane-" + std::to_string(static_cast<unsigned long>(::getuid()));
}

int OpenLockFolder() {
  const std::string path = LockFolderPath();
  // An existing folder is no error here; the checks below apply to it as well.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // With O_DIRECTORY, a link that is not followed fails as ENOTDIR, so both codes are reported as
  // one.
  if (fd < 0) return errno == ENOTDIR ? -ELOOP : -errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int rc = -errno;
    ::close(fd);
    return rc;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return -EPERM;
  }
  return fd;
}

// For example "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex".
std::string EscapeLockName(const std::string& name) {
  // Room for a suffix such as ".sock" within NAME_MAX and within a socket path.
  constexpr size_t kMaxEscaped = 80;
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || (c == '.' && i > 0);
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  // A bare "%" cannot come from escaping, which puts two digits after it.
  if (out.empty()) out = "%";
  if (out.size() > kMaxEscaped) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the whole name
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char tail[24];
    // 63 characters of prefix, "~" and 16 hex digits make exactly 80.
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    // "~" never comes out of the escaping, so these names stay apart from the others.
    out.resize(kMaxEscaped - 17);
    out += tail;
  }
  return out;
}

}  // namespace platform
