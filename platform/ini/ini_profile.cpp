/*
 * Reads and writes single settings in an INI file, leaving matching, decoding and editing to
 * ini_text. A read loads the whole file into a per-thread buffer, searches it there and falls back
 * to the default. A write loads the file, edits the decoded text and replaces the file, holding
 * one process-wide mutex from load to replacement, because the new content is built from the bytes
 * just read. Reads take no lock.
 */
#include "platform/ini/ini_profile.h"

#include <cerrno>
#include <mutex>

#include "platform/codepage/utf8.h"
#include "platform/fs/whole_file.h"
#include "platform/ini/ini_text.h"

namespace platform {
namespace {

std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

// Cuts to one character less than the buffer: with buffer_chars 4, "abcdef" becomes "abc" and 3 is
// returned. Sizes 0 and 1 both give an empty string; the test for 0 keeps the unsigned subtraction
// from wrapping.
size_t CopyCut(std::wstring text, size_t buffer_chars, std::wstring* out) {
  const size_t limit = buffer_chars == 0 ? 0 : buffer_chars - 1;
  if (text.size() > limit) text.resize(limit);
  *out = std::move(text);
  return out->size();
}

bool LookUp(std::string_view bytes, const std::string& section, const std::string& key,
            std::wstring* value) {
  std::string_view found;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The found view points into this local text, so it must be converted before the block ends.
    const IniText text = DecodeIniBytes(bytes);
    if (!IniFindValue(text.utf8, section, key, &found)) return false;
    *value = Utf8ToWide(std::string(found));
    return true;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!IniFindValue(bytes, section, key, &found)) return false;
  *value = Utf8ToWide(std::string(found));
  return true;
}

}  // namespace

size_t IniReadString(const std::string& path, const std::wstring& section,
                     const std::wstring& key, const std::wstring& default_value,
                     size_t buffer_chars, std::wstring* out, int* read_error) {
  // The buffer keeps its capacity between calls, so a read does not allocate.
  thread_local std::string bytes;
  std::wstring value;
  const int rc = ReadWholeFile(path, &bytes, kMaxIniFileBytes);
  if (read_error != nullptr) *read_error = rc;
  const bool found = rc == 0 && LookUp(bytes, WideToUtf8(section), WideToUtf8(key), &value);
  if (bytes.capacity() > (1u << 20)) std::string().swap(bytes);  // keep no big file around
  if (found) return CopyCut(std::move(value), buffer_chars, out);
  std::wstring fallback = default_value;
  while (!fallback.empty() && (fallback.back() == L' ' || fallback.back() == L'\t')) {
    fallback.pop_back();
  }
  return CopyCut(std::move(fallback), buffer_chars, out);
}

int IniWriteString(const std::string& path, const std::wstring& section,
                   const std::wstring& key, const std::wstring& value) {
  return IniWriteStrings(path, section, {{key, value}});
}

int IniWriteStrings(const std::string& path, const std::wstring& section, const IniEntries& entries) {
  std::lock_guard<std::mutex> lock(WriteMutex());
  std::string bytes;
  const int rc = ReadWholeFile(path, &bytes, kMaxIniFileBytes);
  if (rc != 0 && rc != -ENOENT) return rc;
  IniText text = DecodeIniBytes(bytes);
  const std::string section_utf8 = WideToUtf8(section);
  // Each pass edits the result of the one before, so a key listed twice ends with its last value.
  for (const auto& [key, value] : entries) IniSetValue(&text.utf8, section_utf8, WideToUtf8(key), WideToUtf8(value));
  return ReplaceFileContents(path, EncodeIniBytes(text));
}

}  // namespace platform
