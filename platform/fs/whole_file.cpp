/*
 * Reads a regular file into a string under a size limit, and replaces a file by way of a temporary
 * one. The replacement keeps a fixed order: resolve links, create the temporary file in the
 * target's folder, write, copy the mode and owner, fsync, close, rename, then fsync the folder. A
 * failure up to the rename removes the temporary file and leaves the target's content alone.
 * Errors are returned as negative errno values, saved before a cleanup call can overwrite errno.
 */
#include "platform/fs/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/fs/descriptors.h"

namespace platform {
namespace {

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Works on the text alone: "a" gives ".", "/a" gives "/", "/x/a" gives "/x".
std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that no other writer of this or another process picks at the same time.
std::string TempNameFor(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char tag[64];
  // The pid separates processes and the counter separates calls within one; the clock bits make a
  // clash with a leftover from an earlier process of the same pid unlikely.
  std::snprintf(tag, sizeof tag, ".%d.%u.%llx", static_cast<int>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(now) & 0xFFFFFFull);
  return dir + "/." + base + tag + ".tmp";
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string* out, size_t max_bytes) {
  out->clear();
  struct stat st;
  const int fd = OpenRegularFileForReading(path, &st);
  if (fd < 0) return fd;
  int rc = 0;
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) rc = -EFBIG;
  if (rc == 0) {
    // The file may grow while it is read: read to its end, within the limit.
    size_t size = static_cast<size_t>(st.st_size);
    // The spare byte lets end of file show without growing the buffer: a 10-byte file gets 11
    // bytes, reads 10, then 0. It also keeps the size above zero, so doubling works for an empty
    // file.
    out->resize(size + 1);
    size_t got = 0;
    for (;;) {
      if (got == out->size()) {
        if (out->size() > max_bytes) {
          rc = -EFBIG;
          break;
        }
        out->resize(out->size() * 2);
      }
      const ssize_t n = ::read(fd, &(*out)[got], out->size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        rc = -errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out->resize(rc == 0 ? got : 0);
    // Doubling can overshoot the limit: with a limit of 10, a file growing from 3 to 12 bytes goes
    // through buffers of 4, 8 and 16 and is refused only here.
    if (rc == 0 && got > max_bytes) rc = -EFBIG, out->clear();
  }
  ::close(fd);
  return rc;
}

std::string ResolveSymlinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    // A path that does not exist ends the walk too, so a dangling link yields the name it points
    // to.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(current.c_str(), &target[0], target.size());
    // A result that fills the buffer may have been cut short, so it is not followed.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    current = target[0] == '/' ? target : DirName(current) + "/" + target;
  }
  return current;
}

int ReplaceFileContents(const std::string& path, std::string_view bytes) {
  if (path.empty()) return -ENOENT;
  const std::string target = ResolveSymlinks(path);
  const std::string dir = DirName(target);
  struct stat old_st;
  const bool existed = ::stat(target.c_str(), &old_st) == 0;
  if (existed && !S_ISREG(old_st.st_mode)) return S_ISDIR(old_st.st_mode) ? -EISDIR : -EINVAL;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempNameFor(dir, BaseName(target));
    // O_EXCL turns a name clash into another attempt. A replacement stays at 0600 until the old
    // mode is copied, so private content is not exposed meanwhile.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                existed ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return -errno;
  }
  if (fd < 0) return -EEXIST;

  int rc = WriteAll(fd, bytes);
  if (rc == 0 && existed) {
    if (::fchmod(fd, old_st.st_mode & 07777) != 0) rc = -errno;
    // Only a privileged writer can keep another owner; others keep their own.
    if (rc == 0 && (old_st.st_uid != ::geteuid() || old_st.st_gid != ::getegid())) {
      (void)!::fchown(fd, old_st.st_uid, old_st.st_gid);
    }
  }
  // Must precede the rename; otherwise a crash could leave the new name pointing at data that
  // never reached the disk.
  if (rc == 0 && ::fsync(fd) != 0) rc = -errno;
  if (::close(fd) != 0 && rc == 0) rc = -errno;
  if (rc == 0 && ::rename(temp.c_str(), target.c_str()) != 0) rc = -errno;
  if (rc != 0) {
    ::unlink(temp.c_str());
    return rc;
  }
  // Makes the rename itself durable. Failure is ignored because the new content is already in
  // place.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

}  // namespace platform
