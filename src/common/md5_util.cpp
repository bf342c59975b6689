/*
 * Computes MD5 digests of memory and of files through OpenSSL and renders them as hexadecimal or
 * base64 text. The file functions share GetFileMd5Raw, which streams the content in chunks and
 * hands the raw digest to the encoding step. Its error codes travel up unchanged, and a caller's
 * output is written only once every step has succeeded.
 */
#include "common/md5_util.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/base64.h"
#include "platform/fs/descriptors.h"

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Reads exactly size bytes unless the file ends or fails first.
size_t ReadFull(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    // A signal that arrives before any byte was read is no failure, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

std::string CMd5A::GetMd5Hex(const char* text) const {
  return util::Md5Hex(text ? std::string(text) : std::string());
}

namespace util {

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
  return Md5BytesToHex(std::string(reinterpret_cast<char*>(digest), length));
}

std::string Md5BytesToHex(const std::string& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const char ch : digest) {
    // Where char is signed, a byte from 0x80 up would be negative and index before the table. 0xA7
    // gives "a", then "7".
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
  }
  return out;
}

int GetFileMd5Raw(const std::string& path, std::string& digest) {
  // The size is taken from the opened file itself, so a file replaced between
  // measuring and opening cannot be mixed up with another. A FIFO or a device
  // is refused before anything is read from it.
  struct stat st;
  const int fd = platform::OpenRegularFileForReading(path, &st);
  if (fd < 0) return kFileMd5Unreadable;
  // Closes the descriptor on every return below, so none of them needs its own close.
  FdCloser closer{fd};
  if (st.st_size <= 0) return kFileMd5Unreadable;
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return kFileMd5Unreadable;
  std::vector<unsigned char> chunk(kFileMd5ChunkSize);
  auto left = static_cast<uint64_t>(st.st_size);
  while (left > 0) {
    // A file of 450,000 bytes is read as 200,000, 200,000 and 50,000. Bytes appended after the
    // open are not hashed.
    const size_t want = left < kFileMd5ChunkSize ? static_cast<size_t>(left) : kFileMd5ChunkSize;
    // A file that shrank since it was opened ends up here, as the missing bytes make the last
    // chunk short.
    if (ReadFull(fd, chunk.data(), want) != want) return kFileMd5ShortRead;
    if (EVP_DigestUpdate(ctx.get(), chunk.data(), want) != 1) return kFileMd5ShortRead;
    left -= want;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &length) != 1) return kFileMd5ShortRead;
  digest.assign(reinterpret_cast<char*>(md), length);
  return kFileMd5Ok;
}

int GetFileMd5Base64(const std::string& path, std::string& out) {
  std::string digest;
  const int rc = GetFileMd5Raw(path, digest);
  if (rc != kFileMd5Ok) return rc;
  // Encoding goes to a local text first, so a failure leaves the caller's output as it was.
  std::string text;
  if (!Base64Encode(digest, text)) return kFileMd5Base64Failed;
  out = text;
  return kFileMd5Ok;
}

int GetFileMd5Hex(const std::string& path, std::string& out) {
  std::string digest;
  const int rc = GetFileMd5Raw(path, digest);
  if (rc != kFileMd5Ok) return rc;
  out += Md5BytesToHex(digest);
  return kFileMd5Ok;
}

}  // namespace util
