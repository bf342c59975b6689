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

  // The decimal number at the start of the text's first `max` characters, read
  // as the Windows CRT's 64-bit reader does: leading white space, one sign,
  // then digits up to the first other character; 0 when there are no digits.
  // Values past the int64 range give INT64_MAX or INT64_MIN. Never reads
  // past the text or past `max` characters (white space and sign count).
  static int64_t ParseInt64(const std::wstring& text, size_t max = std::wstring::npos);
  // The same over the units [begin, end); an empty or null range gives 0.
  static int64_t ParseInt64Range(const wchar_t* begin, const wchar_t* end);

  // The lower-case hexadecimal MD5 of the text's bytes in the legacy code page
  // (936 by default), as the password digests of existing accounts were made.
  static std::wstring GetStringMd5(const std::wstring& text);
  // The sign-in digest the server expects: GetStringMd5 of the salt (the
  // LOGIN_PASSWORD_SALT setting, "PK3Vdhln" without a row) followed by the
  // password. Both driver modes and COvAPI::Login make it here.
  static std::wstring GetPasswordDigest(const std::wstring& salt, const std::wstring& password);
  // A random (version 4) UUID text, or the name-based (version 5) one of the name.
  static std::wstring CreateUuid(const std::wstring& name, bool random);
  // The name-based UUID of the path with the file's birth time (0 where the file
  // system keeps none), last-write time and size; false (id untouched) when
  // nothing is at the path.
  static bool GetFileUuid(const std::wstring& path, std::wstring& id);

  // ---- files, folders, paths, INI, processes, shell ----
  // Paths use "/" separators and reach the file system as UTF-8.

  // $TMPDIR, else /tmp, with a trailing "/"; read once, then kept.
  static std::wstring GetTempPath();
  // The folder of the running program (no trailing "/").
  static std::wstring GetModuleDir();
  // The last part of the path ("b" of "/a/b"; "b/" of "/a/b/").
  static std::wstring GetFileName(const std::wstring& path);
  // The last part's extension with its dot (".png"); empty when there is none.
  static std::wstring GetFileExtension(const std::wstring& path);
  // The path without its last part ("/a" of "/a/b", "/" of "/a", "" of "a").
  static std::wstring GetParentPath(const std::wstring& path);
  // The path with its extension removed and `extension` (with its dot) appended.
  static std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& extension);
  // Resolves "." and ".." parts and doubled "/" in place, without looking at
  // the file system; false (path unchanged) for a path holding a NUL.
  static bool CanonicalizePath(std::wstring& path);
  // True when the folder exists or was made with its missing parents.
  static bool CreateFolder(const std::wstring& path);
  // Deletes the folder and everything in it; errors are ignored. False only
  // for an empty path.
  static bool RemoveFolder(const std::wstring& path);
  // True when something is at the path and it is not empty, or when it is
  // found and `accept_empty` is set (a folder counts as empty). Sizes are
  // 64-bit: a file of exactly 4 GiB is not empty.
  static bool IsFileExist(const std::wstring& path, bool accept_empty);
  // True when opening the file would run it (platform::IsRunnableFile): the
  // extensions of programs and scripts (.exe, .com, .bat, .cmd, .msi, .pif,
  // .scf, .scr, .jar, .sh, .py, .pl, .desktop, .appimage, .run, any letter
  // case), a regular file with an execute bit or one that starts with "#!".
  static bool IsExecutableFile(const std::wstring& path);
  // The file's full 64-bit size (0 for a folder); false and 0 when missing.
  static bool GetFileSize(const std::wstring& path, uint64_t& size);
  // The file's 64-bit size (0 for a folder), or -1 when nothing is there.
  static int64_t GetFileSize64(const std::wstring& path);
  // Replaces every match of the Perl-syntax `pattern` in `text` by `format`
  // ("$&", "$1" ...). Any error of the expression library (a bad pattern,
  // a match too complex for its limits) is logged and leaves the text as it
  // was; returns false then.
  static bool RegexReplace(std::wstring& text, const std::wstring& pattern,
                           const std::wstring& format);
  // Window messages need no filter here: does nothing and returns TRUE (1).
  static int AllowWindowMessage(void* window, unsigned message);
  // The program file of the process `owner_pid` (the owner of a window), or
  // empty when it cannot be read.
  static std::wstring GetWindowProcessPath(int owner_pid);
  // There is no such browser here: always empty.
  static std::wstring GetIEPath();
  // The program of $BROWSER, else the path of xdg-open, else empty.
  static std::wstring GetDefaultBrowserPath();
  // Opens a web address (http://, https://, ftp:// in any letter case, or
  // "www." taken as http://) in the browser. Any other address, a local path
  // and an address starting with "-" are refused. The address reaches the
  // browser as one argument; no shell is involved. True when it started.
  static bool OpenUrl(const std::wstring& address);
};
