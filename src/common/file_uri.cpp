#include "common/file_uri.h"

#include "platform/codepage/utf8.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Percent-decodes text[begin, end) once. Fails on a short or non-hexadecimal
// escape and on an escape that gives NUL or "/" (a "/" that was escaped is
// part of a name, which no local path can hold).
bool UnescapeSegment(const std::string& text, size_t begin, size_t end, std::string& out) {
  out.clear();
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (end - i < 3) return false;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    const char c = static_cast<char>(high << 4 | low);
    if (c == '\0' || c == '/') return false;
    out.push_back(c);
    i += 2;
  }
  return true;
}

bool IsValidUtf8(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();)
    if (platform::DecodeUtf8At(bytes.data(), bytes.size(), &i) < 0) return false;
  return true;
}

}  // namespace

std::string PathToFileUriUtf8(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + path.size() * 3);
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || c == '/') {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0x0F]);
    }
  }
  return uri;
}

std::wstring PathToFileUri(const std::wstring& path) {
  const std::string uri = PathToFileUriUtf8(platform::WideToUtf8(path));
  return std::wstring(uri.begin(), uri.end());  // ASCII only
}

std::optional<std::string> FileUriToPathUtf8(const std::string& uri) {
  if (!StartsWithNoCase(uri, 0, "file:/")) return std::nullopt;
  // A "#" starts a fragment, which names no part of a file; no path holds a NUL.
  if (uri.find_first_of(std::string("#\0", 2)) != std::string::npos) return std::nullopt;
  size_t path_start = 5;  // "file:" then the path, or "//" and a host first
  if (uri.compare(5, 3, "///") == 0) {
    path_start = 7;
  } else if (uri.compare(5, 2, "//") == 0) {
    const size_t host_start = 7;
    const size_t slash = uri.find('/', host_start);
    if (slash == std::string::npos) return std::nullopt;
    std::string host;
    if (!UnescapeSegment(uri, host_start, slash, host)) return std::nullopt;
    // Only this machine's files are paths here.
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, 0, "localhost")))
      return std::nullopt;
    path_start = slash;
  }
  std::string path;
  if (!UnescapeSegment(uri, path_start, uri.size(), path)) return std::nullopt;
  return path;
}

std::optional<std::wstring> FileUriToPath(const std::wstring& uri) {
  const std::optional<std::string> path = FileUriToPathUtf8(platform::WideToUtf8(uri));
  if (!path || !IsValidUtf8(*path)) return std::nullopt;
  return platform::Utf8ToWide(*path);
}
