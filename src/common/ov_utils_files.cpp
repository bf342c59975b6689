// COvUtils: paths, files, folders, processes and the browser.
#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>

#include <boost/regex.hpp>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/log_manager.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/shell/browser.h"
#include "platform/shell/desktop_files.h"
#include "platform/shell/spawn.h"

namespace {

std::string ToPath(const std::wstring& path) { return platform::WideToUtf8(path); }

// Gives the target of a symbolic link, or an empty string when it cannot be read.
std::string ReadLink(const std::string& link) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), &target[0], target.size());
  // readlink adds no NUL and cuts a long target silently. A completely filled buffer may therefore
  // hold a cut path and counts as a failure, which leaves 4095 bytes as the longest target.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

// The prefix must be given in lower case, because the folding is done on the text alone.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::wstring COvUtils::GetTempPath() {
  // TMPDIR is read on the first call and the answer kept, so later changes to the variable have no
  // effect. The result ends in a slash, and callers can append a name directly.
  static const std::wstring cached = [] {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
    if (dir.back() != '/') dir.push_back('/');
    return platform::Utf8ToWide(dir);
  }();
  return cached;
}

std::wstring COvUtils::GetModuleDir() {
  // The path has no slash at its end unless it is the root. An unreadable link gives an empty
  // string, which GetParentPath passes on as empty.
  return GetParentPath(platform::Utf8ToWide(ReadLink("/proc/self/exe")));
}

std::wstring COvUtils::GetFileName(const std::wstring& path) {
  if (path.size() <= 1) return path;
  // The search starts before a closing slash, so "/a/b/" gives "b/" and not an empty name.
  const size_t from = path.back() == L'/' ? path.size() - 2 : path.size() - 1;
  const size_t slash = path.rfind(L'/', from);
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring COvUtils::GetFileExtension(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(L'.');
  // A dot in a folder name does not count: in "/a.d/file" the dot is at 2 and the name starts at
  // 5.
  if (dot == std::wstring::npos || dot < start) return {};
  // As the shell reads names: a blank after the dot means there is no extension.
  if (path.find(L' ', dot) != std::wstring::npos) return {};
  return path.substr(dot);
}

std::wstring COvUtils::GetParentPath(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  // The root keeps its slash: "/a" gives "/", while "/a/b" gives "/a".
  if (slash == 0) return L"/";
  return path.substr(0, slash);
}

// The new extension must bring its own dot. "a.tar.gz" with ".zip" becomes "a.tar.zip", and a name
// without an extension simply gets it appended.
std::wstring COvUtils::ReplaceExtension(const std::wstring& path, const std::wstring& extension) {
  return path.substr(0, path.size() - GetFileExtension(path).size()) + extension;
}

// Works on the text alone, without asking the file system or following links: "/a/./b/../c/"
// becomes "/a/c/". On false the path is unchanged; an empty path is accepted and stays empty.
bool COvUtils::CanonicalizePath(std::wstring& path) {
  if (path.find(L'\0') != std::wstring::npos) return false;
  if (path.empty()) return true;
  const bool absolute = path[0] == L'/';
  const bool trailing = path.size() > 1 && path.back() == L'/';
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find(L'/', start);
    if (slash == std::wstring::npos) slash = path.size();
    const std::wstring part = path.substr(start, slash - start);
    if (part == L"..") {
      // ".." removes the component before it. With nothing to remove, a relative path keeps it
      // ("../../x" is unchanged) and an absolute one drops it ("/../x" becomes "/x").
      if (!parts.empty() && parts.back() != L"..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::wstring out = absolute ? L"/" : L"";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += L'/';
    out += parts[i];
  }
  // A relative path that cancels itself out still has to name a folder: "a/.." becomes "." and
  // "a/../" becomes "./".
  if (out.empty()) out = L".";
  if (trailing && out.back() != L'/') out += L'/';
  path = out;
  return true;
}

bool COvUtils::CreateFolder(const std::wstring& path) {
  LOG(INFO) << "COvUtils::CreateFolder" << " csFolderPath=" << platform::WideToUtf8(path);
  std::wstring folder = path;
  // CanonicalizePath returns true for an empty path, hence the separate check.
  if (!CanonicalizePath(folder) || folder.empty()) return false;
  const std::filesystem::path target(ToPath(folder));
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) return true;
  std::filesystem::create_directories(target, ec);
  // ec decides here, not the result of create_directories, which is also false when the folder
  // already exists, for instance because another process has just made it.
  return !ec && std::filesystem::is_directory(target, ec);
}

bool COvUtils::RemoveFolder(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(ToPath(path)), ec);
  return true;
}

// Gives -1 when the path is empty or stat fails, and 0 for a folder. IsFileExist and GetFileSize
// both build on these values.
int64_t COvUtils::GetFileSize64(const std::wstring& path) {
  struct stat st;
  if (path.empty() || ::stat(ToPath(path).c_str(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

bool COvUtils::GetFileSize(const std::wstring& path, uint64_t& size) {
  const int64_t found = GetFileSize64(path);
  // size is set to 0 on failure too, so the return value alone tells an empty file from a missing
  // one.
  size = found < 0 ? 0 : static_cast<uint64_t>(found);
  return found >= 0;
}

bool COvUtils::IsFileExist(const std::wstring& path, bool accept_empty) {
  const int64_t size = GetFileSize64(path);
  // A folder has size 0 here, so it counts as existing when accept_empty is true.
  return size > 0 || (size == 0 && accept_empty);
}

bool COvUtils::IsExecutableFile(const std::wstring& path) {
  return platform::IsRunnableFile(ToPath(path));
}

bool COvUtils::RegexReplace(std::wstring& text, const std::wstring& pattern,
                            const std::wstring& format) {
  try {
    // Matching runs on UTF-8 bytes, not characters: a "." in the pattern matches one byte, and "é"
    // has two.
    const boost::regex expression(platform::WideToUtf8(pattern), boost::regex::perl);
    const std::string replaced =
        boost::regex_replace(platform::WideToUtf8(text), expression, platform::WideToUtf8(format));
    // text is assigned after the whole replacement has succeeded. True means that the expression
    // ran, even if nothing matched.
    text = platform::Utf8ToWide(replaced);
    return true;
  } catch (const std::exception& e) {
    // Peer text can exceed the matcher's limits; the text then stays as it is.
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: regular expression failed: %s", "COvUtils::RegexReplace",
                  e.what());
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: regular expression failed", "COvUtils::RegexReplace");
  }
  return false;
}

int COvUtils::AllowWindowMessage(void* /*window*/, unsigned /*message*/) { return 1; }

std::wstring COvUtils::GetWindowProcessPath(int owner_pid) {
  if (owner_pid <= 0) return {};
  // The result is also empty when the link cannot be read, as for a process that has ended.
  return platform::Utf8ToWide(ReadLink("/proc/" + std::to_string(owner_pid) + "/exe"));
}

std::wstring COvUtils::GetIEPath() { return {}; }

std::wstring COvUtils::GetDefaultBrowserPath() {
  return platform::Utf8ToWide(platform::BrowserProgram());
}

bool COvUtils::OpenUrl(const std::wstring& address) {
  std::string url = platform::WideToUtf8(address);
  const bool web = StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
                   StartsWithNoCase(url, "ftp://");
  const bool bare = StartsWithNoCase(url, "www.");
  if (!web && !bare) {
    // The address itself is not logged: it may carry a sign-in ticket.
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: refused an address that is not a web address (%zu bytes)",
                  "COvUtils::OpenUrl", url.size());
    return false;
  }
  if (bare) url = "http://" + url;
  const std::vector<std::string> command = platform::BrowserCommand(url);
  if (command.empty()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: no browser found", "COvUtils::OpenUrl");
    return false;
  }
  const int pid = platform::SpawnDetached(command);
  if (pid <= 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the browser did not start (%d)", "COvUtils::OpenUrl", pid);
    return false;
  }
  // True means that the browser process was started; whether the page opens is not known here.
  return true;
}
