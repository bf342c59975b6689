// COvUtils: the UI side's static helpers for text, files, paths, hashes and
// identifiers. Wide text is std::wstring; narrow paths are in the ANSI code page
// (UTF-8 here).
#pragma once

#include <cstdint>
#include <string>

class COvUtils {
 public:
  COvUtils() = delete;

  // ---- text, code pages, URL coding, hashes, identifiers, time ----
  // Code page selector: -1 is the system default (UTF-8 here), 65001 UTF-8, any
  // other number a code page by its Windows number. Conversions stop at the
  // first NUL; a character the code page lacks becomes "?", invalid bytes U+FFFD.
  static constexpr int kSystemCodePage = -1;
  static int GetSystemCodePage();
  static std::string WideToNarrow(const std::wstring& text, int code_page);
  static std::wstring NarrowToWide(const std::string& text, int code_page);

  // URL coding over the text's UTF-8 bytes: letters and digits stay, white space
  // becomes "+", every other byte "%XX". Decoding reads the bytes as UTF-8.
  static std::wstring UrlEncode(const std::wstring& text);
  static std::wstring UrlDecode(const std::wstring& text);

  // The text when it has at most max_length units, else its first
  // (max_length - tail) units, "..." and its last tail units.
  static std::wstring ShortenMiddle(const std::wstring& text, int tail_length, int max_length);
  // "1023B", "1.5KB", "2MB", "5GB": one decimal, a first ".0" removed.
  static std::wstring FormatFileSize(uint64_t size);

  // The lower-case hexadecimal MD5 of the text's bytes in the legacy code page
  // (936 by default), as the password digests of existing accounts were made.
  static std::wstring GetStringMd5(const std::wstring& text);
  // A random (version 4) UUID text, or the name-based (version 5) one of the name.
  static std::wstring CreateUuid(const std::wstring& name, bool random);
  // The name-based UUID of the path with the file's birth time (0 where the file
  // system keeps none), last-write time and size; false (id untouched) when
  // nothing is at the path.
  static bool GetFileUuid(const std::wstring& path, std::wstring& id);

  // ---- files, folders, paths, INI, processes, shell ----
};
