#include "platform/protect/user_key_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs/private_folder.h"

namespace platform {
namespace protect_detail {
namespace {

constexpr char kKeyFileName[] = "data_protection.key";

std::string Failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Creates every missing folder of `folder` with mode 0700, and refuses a
// folder in which another user could replace or add the key file.
bool MakeFolders(const std::string& folder, std::string* why) {
  if (const int rc = MakePrivateFolders(folder); rc != 0) {
    errno = -rc;
    *why = Failure("cannot create folder", folder);
    return false;
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "not a folder: " + folder;
    return false;
  }
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *why = "key folder refused, others can write to it: " + folder;
    return false;
  }
  return true;
}

enum class ReadResult { kRead, kAbsent, kFailed };

// Reads the key file only when it is a regular file of this user holding
// exactly one key.
ReadResult ReadKeyFile(const std::string& path, std::string* key, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kAbsent;
    *why = Failure("cannot open key file", path);
    return ReadResult::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      st.st_size != static_cast<off_t>(kKeyBytes)) {
    close(fd);
    *why = "not a key file of this user: " + path;
    return ReadResult::kFailed;
  }
  // A key that others could read may be known to them: it is never used.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    *why = "key file refused, others have rights to it: " + path;
    return ReadResult::kFailed;
  }
  std::string bytes(kKeyBytes, '\0');
  size_t got = 0;
  while (got < kKeyBytes) {
    const ssize_t n = read(fd, &bytes[got], kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != kKeyBytes) {
    OPENSSL_cleanse(&bytes[0], bytes.size());
    *why = "short key file: " + path;
    return ReadResult::kFailed;
  }
  key->swap(bytes);
  return ReadResult::kRead;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Moves `from` to `to` only when `to` does not exist yet; errno EEXIST when
// another process published first.
bool PublishWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link is just as exclusive.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// Writes a fresh random key beside `path` and publishes it there.
// kAbsent means another process won the race: read its key instead.
ReadResult CreateKeyFile(const std::string& folder, const std::string& path, std::string* why) {
  unsigned char fresh[kKeyBytes];
  if (RAND_bytes(fresh, sizeof fresh) != 1) {
    *why = "no random bytes for a key";
    return ReadResult::kFailed;
  }
  std::string temp = folder + "/.key.XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) {
    OPENSSL_cleanse(fresh, sizeof fresh);
    *why = Failure("cannot create key file", temp);
    return ReadResult::kFailed;
  }
  const bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, fresh, sizeof fresh) && fsync(fd) == 0;
  OPENSSL_cleanse(fresh, sizeof fresh);
  if (close(fd) != 0 || !written) {
    *why = Failure("cannot write key file", temp);
    unlink(temp.c_str());
    return ReadResult::kFailed;
  }
  if (!PublishWithoutReplacing(temp, path)) {
    const int error = errno;
    unlink(temp.c_str());
    if (error == EEXIST) return ReadResult::kAbsent;
    errno = error;
    *why = Failure("cannot publish key file", path);
    return ReadResult::kFailed;
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ReadResult::kRead;
}

}  // namespace

bool LoadOrCreateUserKey(const std::string& folder, std::string* key, std::string* why) {
  if (folder.empty() || folder[0] != '/') {
    *why = "no absolute folder for the key file";
    return false;
  }
  if (!MakeFolders(folder, why)) return false;
  const std::string path = folder + "/" + kKeyFileName;
  // Two rounds: absent, create; and when a concurrent creator won, read its key.
  for (int round = 0; round < 3; ++round) {
    switch (ReadKeyFile(path, key, why)) {
      case ReadResult::kRead: return true;
      case ReadResult::kFailed: return false;
      case ReadResult::kAbsent: break;
    }
    if (CreateKeyFile(folder, path, why) == ReadResult::kFailed) return false;
  }
  *why = "key file keeps vanishing: " + path;
  return false;
}

}  // namespace protect_detail
}  // namespace platform
