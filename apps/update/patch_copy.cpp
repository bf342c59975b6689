/*
 * Copies a patch tree over the installed one, file by file. CopyFolder walks the source
 * recursively through open folder descriptors and hands each regular file to CopyFileOver, which
 * replaces the target by a rename. The first failure ends the whole walk; files replaced before it
 * stay replaced, and a repeated run copies everything again. Each target folder is synced after
 * its entries are done, subfolders before their parent.
 */
#include "patch_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log_manager.h"
#include "folder_sync.h"
#include "update_fs.h"

namespace {

// `error` is the failure's own errno value, taken right after it.
void LogFailure(const char* what, const std::string& path, int error = errno) {
  WriteLevelLog(LOG_LEVEL_ERROR, "update: %s %s: %s", what, path.c_str(), std::strerror(error));
}

// write may take fewer bytes than asked: if 40000 of 65536 are written, the loop goes on with the
// remaining 25536.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the regular file open as `in` to `target` through a temporary file.
bool CopyFileOver(int in, mode_t mode, const std::string& target) {
  const std::string temp = target + kPatchTempSuffix;
  ::unlink(temp.c_str());  // a copy left by an interrupted run
  // O_EXCL makes sure that the file is newly created here. It stays private to the user until the
  // source's mode is set at the end.
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    LogFailure("cannot create", temp);
    return false;
  }
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // The mask drops the file type bits, so 0100755 becomes 0755. The data is synced before the
  // rename, so that after a crash the target name does not point to incomplete content.
  ok = ok && ::fchmod(out, mode & 07777) == 0 && ::fsync(out) == 0;
  // close stands first so that it runs after a failure too; its own error also counts as a failed
  // copy.
  ok = ::close(out) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    LogFailure("cannot copy to", target);
    ::unlink(temp.c_str());
  }
  return ok;
}

// `source_fd` is an open folder (owned here).
bool CopyFolder(int source_fd, const std::string& source, const std::string& target) {
  // On success the stream owns the descriptor and closedir closes it; only on failure must it be
  // closed by hand.
  DIR* dir = ::fdopendir(source_fd);
  if (!dir) {
    ::close(source_fd);
    LogFailure("cannot read folder", source);
    return false;
  }
  const int made = MakeFolder(target);
  bool ok = made == 0;
  if (!ok) LogFailure("cannot create folder", target, made);
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before reading and again after each entry.
  errno = 0;
  while (ok) {
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        LogFailure("cannot read folder", source);
        ok = false;
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string from = source + "/" + name;
    const std::string to = target + "/" + name;
    struct stat st;
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      LogFailure("cannot read", from);
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      // Opening relative to the folder's descriptor, without following links, means that an entry
      // replaced by a link since the fstatat fails here instead of leading elsewhere.
      const int fd = ::openat(::dirfd(dir), name.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        LogFailure("cannot open folder", from);
        ok = false;
      } else {
        ok = CopyFolder(fd, from, to);
      }
    } else if (S_ISREG(st.st_mode)) {
      const int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        LogFailure("cannot open", from);
        ok = false;
      } else {
        ok = CopyFileOver(fd, st.st_mode, to);
        ::close(fd);
      }
    } else {
      // A skipped entry leaves ok unchanged, so it does not make the copy fail.
      std::fprintf(stderr, "Error: unrecognized file - %s\n", from.c_str());
      WriteLevelLog(LOG_LEVEL_WARNING, "update: not copied (not a file or folder): %s", from.c_str());
    }
    errno = 0;
  }
  ::closedir(dir);
  // The renames of this folder must be on disk before the patch is dropped.
  if (ok && !SyncFolder(target)) {
    LogFailure("cannot sync", target);
    ok = false;
  }
  return ok;
}

}  // namespace

bool CopyDirectoryTree(const std::string& source, const std::string& target) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    LogFailure("cannot open folder", source);
    return false;
  }
  return CopyFolder(fd, source, target);
}
