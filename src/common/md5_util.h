// MD5 digests (RFC 1321) of texts and of whole files, on OpenSSL.
#pragma once

#include <string>

// The MD5 of a text as 32 lower-case hexadecimal digits. Holds no state between
// calls, so one instance may serve every thread.
class CMd5A {
 public:
  virtual ~CMd5A() = default;
  // Hashes the bytes up to the NUL; a null pointer hashes as the empty text.
  std::string GetMd5Hex(const char* text) const;
};

namespace util {

// Result codes of the file digests.
constexpr int kFileMd5Ok = 0;
constexpr int kFileMd5Unreadable = -101;  // missing, empty, not a regular file, or not opened
constexpr int kFileMd5ShortRead = -104;   // a chunk could not be read whole
constexpr int kFileMd5Base64Failed = -200;

// The file is read in chunks of this size, up to the size it had when opened.
constexpr size_t kFileMd5ChunkSize = 200000;

// On success the output is replaced by the 16 digest bytes; otherwise untouched.
// Blocks on file reads; may run on any thread.
[[nodiscard]] int GetFileMd5Raw(const std::string& path, std::string& digest);

// On success the output is replaced by the 24-character base64 text of the digest.
[[nodiscard]] int GetFileMd5Base64(const std::string& path, std::string& out);

// On success the 32 lower-case hexadecimal digits are appended to the output.
[[nodiscard]] int GetFileMd5Hex(const std::string& path, std::string& out);

// The MD5 of all the bytes (NULs included) as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& bytes);

// The 16 bytes as 32 lower-case hexadecimal digits.
std::string Md5BytesToHex(const std::string& digest);

}  // namespace util
