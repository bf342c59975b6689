// COvUtils: the password digest and UUID identifiers.
#include <fcntl.h>
#include <sys/stat.h>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstdint>
#include <exception>

#include "common/log_manager.h"
#include "common/md5_util.h"
#include "common/ov_utils.h"
#include "common/string_format.h"
#include "platform/codepage/code_page.h"

namespace {

// The namespace of our name-based identifiers; it must never change, or every
// identifier already handed out changes with it.
const char kNameUuidNamespace[] = "f7e18c88-7165-4651-bb5c-a1547c22bccf";

// Seconds from 1601-01-01 to 1970-01-01, the origin of the file times in the
// identifier text.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

// Widens byte by byte, which is right for ASCII alone; the callers here pass hex digests and UUID
// text.
std::wstring AsciiToWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The namespace is parsed once, on the first call. The result then depends on the bytes alone, so
// equal names give equal identifiers in every run.
std::string NameUuidText(const std::string& name_bytes) {
  static const boost::uuids::uuid ns = boost::uuids::string_generator()(kNameUuidNamespace);
  boost::uuids::name_generator_sha1 generate(ns);
  return boost::uuids::to_string(generate(name_bytes.data(), name_bytes.size()));
}

// 100-nanosecond ticks since 1601, as file times are written in the identifier.
int64_t FileTimeTicks(int64_t seconds, uint32_t nanoseconds) {
  // The division drops what is below 100 ns: 250 ns after the start of 1970 gives
  // 116444736000000002.
  return (seconds + kFileTimeEpochOffset) * 10000000LL + nanoseconds / 100;
}

// The identifier text is built from signed 32-bit halves. 116444736000000000 splits into 27111902
// and -717324288, so a low half can be negative, and its sign becomes part of the name.
int32_t High32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> 32); }
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

struct FileState {
  int64_t birth_ticks = 0;  // 0 where the file system keeps no birth time
  int64_t write_ticks = 0;
  int64_t size = 0;
};

bool ReadFileState(const std::string& path, FileState& state) {
  struct statx stx;
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_BTIME | STATX_MTIME | STATX_SIZE, &stx) == 0) {
    // statx can succeed without supplying a birth time, so the returned mask decides; without the
    // bit, birth_ticks stays 0.
    if (stx.stx_mask & STATX_BTIME)
      state.birth_ticks = FileTimeTicks(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
    state.write_ticks = FileTimeTicks(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
    state.size = static_cast<int64_t>(stx.stx_size);
    return true;
  }
  // A missing or forbidden statx leads to the fallback; other errors, such as a file that does not
  // exist, end here. The fallback leaves birth_ticks at 0, and that zero goes into the identifier.
  if (errno != ENOSYS && errno != EPERM) return false;
  struct stat st;  // kernels or sandboxes without statx
  if (::stat(path.c_str(), &st) != 0) return false;
  state.write_ticks = FileTimeTicks(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  state.size = static_cast<int64_t>(st.st_size);
  return true;
}

}  // namespace

std::wstring COvUtils::GetStringMd5(const std::wstring& text) {
  static const CMd5A md5;
  // c_str() ends the text at its first NUL. The digest covers legacy code page bytes, so hashing
  // UTF-8 instead would change the result for non-ASCII text.
  const std::string bytes =
      platform::WideToCodePage(std::wstring(text.c_str()), platform::LegacyCodePage());
  return AsciiToWide(md5.GetMd5Hex(bytes.c_str()));
}

// The order is part of the result: salt "ab" and password "cd" are hashed as the one text "abcd".
std::wstring COvUtils::GetPasswordDigest(const std::wstring& salt, const std::wstring& password) {
  return GetStringMd5(salt + password);
}

std::wstring COvUtils::CreateUuid(const std::wstring& name, bool random) {
  // The name matters in this branch alone; a random identifier ignores it.
  if (!random) return AsciiToWide(NameUuidText(WideToNarrow(name, platform::ThreadCodePage())));
  try {
    boost::uuids::random_generator generate;
    return AsciiToWide(boost::uuids::to_string(generate()));
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "COvUtils::CreateUuid no random source: %s", e.what());
    // Callers must check for an empty result, which means that no identifier was made.
    return std::wstring();
  }
}

bool COvUtils::GetFileUuid(const std::wstring& path, std::wstring& id) {
  const std::string narrow = WideToNarrow(path, platform::ThreadCodePage());
  FileState state;
  if (narrow.empty() || !ReadFileState(narrow, state)) return false;
  // Path, times and size all enter the name, so rewriting or moving the file changes its
  // identifier. The order and the separators must stay fixed for the same reason.
  const std::string name = narrow + StringFormat("_%d_%d_%d_%d_%d_%d", High32(state.birth_ticks),
                                                 Low32(state.birth_ticks), High32(state.write_ticks),
                                                 Low32(state.write_ticks), High32(state.size),
                                                 Low32(state.size));
  id = AsciiToWide(NameUuidText(name));
  return true;
}
