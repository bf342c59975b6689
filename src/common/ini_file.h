// CIniFile: one section of one settings file, read and written key by key.
// Every call goes to the file (nothing is cached); safe from any thread as
// long as the object itself is not changed meanwhile.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CIniFile {
 public:
  // The value that stands for a missing key.
  static constexpr const wchar_t* kMissingValue = L"__ERROR__";
  // Values are cut to this many characters less one.
  static constexpr size_t kValueBufferChars = 520;

  void SetFileName(const std::wstring& file_name) { m_file_name = file_name; }
  void SetSection(const std::wstring& section) { m_section = section; }
  const std::wstring& GetFileName() const { return m_file_name; }
  const std::wstring& GetSection() const { return m_section; }

  // Sets the key; returns non-zero on success, 0 on failure or when no file
  // name is set (nothing is written then). Line breaks in the key and the
  // value are dropped. Blocks on disk I/O.
  int WriteString(const std::wstring& key, const std::wstring& value);
  // Sets the keys in order with one write of the file (the same file as one
  // WriteString each); the same results as WriteString.
  int WriteStrings(const std::vector<std::pair<std::wstring, std::wstring>>& entries);

  // Reads the key into `value` and returns its length (at most 519). A missing
  // file, section or key, an empty value and the stored text "__ERROR__" all
  // give 0 and an empty `value`; without a file name, 0 and `value` untouched.
  int ReadString(const std::wstring& key, std::wstring& value) const;

 private:
  std::wstring m_file_name;
  std::wstring m_section;
};
