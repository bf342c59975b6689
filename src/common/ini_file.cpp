/*
 * Reads and writes keys of one section by handing the stored file name and section to the
 * platform's INI functions; failures come back to the caller as 0.
 */
#include "common/ini_file.h"

#include <cerrno>

#include "common/log_manager.h"
#include "platform/codepage/utf8.h"
#include "platform/ini/ini_profile.h"

int CIniFile::WriteString(const std::wstring& key, const std::wstring& value) { return WriteStrings({{key, value}}); }

int CIniFile::WriteStrings(const std::vector<std::pair<std::wstring, std::wstring>>& entries) {
  if (m_file_name.empty()) return 0;
  const int rc = platform::IniWriteStrings(platform::WideToUtf8(m_file_name), m_section, entries);
  if (rc != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: writing %s failed (%d)", "CIniFile::WriteString",
                  platform::WideToUtf8(m_file_name).c_str(), rc);
    return 0;
  }
  return 1;
}

int CIniFile::ReadString(const std::wstring& key, std::wstring& value) const {
  if (m_file_name.empty()) return 0;
  int read_error = 0;
  // Passing the marker as the default lets a missing key be told from a stored value afterwards.
  const size_t length = platform::IniReadString(platform::WideToUtf8(m_file_name), m_section, key,
                                                kMissingValue, kValueBufferChars, &value, &read_error);
  // A file that does not exist is an ordinary case of a missing key, so it is not logged.
  if (read_error != 0 && read_error != -ENOENT) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: reading %s failed (%d)", "CIniFile::ReadString",
                  platform::WideToUtf8(m_file_name).c_str(), read_error);
  }
  // The length here is the marker's own, so it must not be returned.
  if (length != 0 && value == kMissingValue) {
    value.clear();
    return 0;
  }
  return static_cast<int>(length);
}
