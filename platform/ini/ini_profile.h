// Settings files read and written key by key, as the client's INI files
// expect (see ini_text.h for the matching rules). Every call goes to the
// file; nothing is cached. Safe to call from any thread; writes of this
// process are serialised so that none is lost.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Files larger than this are refused: reads give the default, writes fail.
constexpr size_t kMaxIniFileBytes = 16u << 20;

// Reads `key` of `section` from the file at `path` (UTF-8) into `out`; when
// the file, the section or the key is missing, `default_value` (without its
// trailing blanks) is used instead. At most `buffer_chars` - 1 characters are
// kept; returns how many were. When `read_error` is given it receives 0 or
// the -errno of reading the file (-ENOENT for a missing one, -EFBIG for one
// over the limit).
size_t IniReadString(const std::string& path, const std::wstring& section,
                     const std::wstring& key, const std::wstring& default_value,
                     size_t buffer_chars, std::wstring* out, int* read_error = nullptr);

// Sets `key` of `section` to `value`, creating the file or the section as
// needed, keeping the file's encoding and every other line, and replacing the
// file atomically (whole old or whole new after a crash). A symbolic link is
// written through to its target. Returns 0, or -errno (also when the file
// could not be read, so that an unreadable file is never overwritten).
// Blocks on disk I/O.
[[nodiscard]] int IniWriteString(const std::string& path, const std::wstring& section,
                                 const std::wstring& key, const std::wstring& value);

// Key and value pairs of one section, set in their order.
using IniEntries = std::vector<std::pair<std::wstring, std::wstring>>;

// Sets every key of `entries`, in order, as IniWriteString would one by one,
// but with one read and one replacement of the file: the same bytes at the
// end, and after a crash the old file or the whole new one.
[[nodiscard]] int IniWriteStrings(const std::string& path, const std::wstring& section,
                                  const IniEntries& entries);

}  // namespace platform
