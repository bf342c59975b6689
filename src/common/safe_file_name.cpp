#include "common/safe_file_name.h"

#include <vector>

#include "common/md5_util.h"

namespace util {
namespace {

// An extension longer than this is not kept when a long name is cut.
constexpr size_t kMaxKeptExtensionBytes = 64;

bool IsControlByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

bool IsContinuationByte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

// Cuts the text to at most `limit` bytes without splitting a UTF-8 sequence;
// a text that is not UTF-8 near the cut is cut at the limit.
std::string CutAtCharBoundary(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  for (int back = 0; back < 4 && cut > 0 && IsContinuationByte(text[cut]); ++back) --cut;
  if (IsContinuationByte(text[cut])) cut = limit;
  return text.substr(0, cut);
}

// Lexical components after resolving "." and "..". A ".." above the start of
// a relative path is kept (it stays outside any folder below the start); above
// the root of an absolute one it is dropped, as the file system does.
std::vector<std::string> NormalComponents(const std::string& path, bool absolute) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(std::move(part));
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool IsSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > kMaxFileNameBytes || name == "." || name == "..") return false;
  for (const char ch : name)
    if (ch == '/' || ch == '\\' || ch == '\0' || IsControlByte(ch)) return false;
  return true;
}

std::string MakeSafeFileName(const std::string& name) {
  if (IsSafeFileName(name)) return name;
  const size_t separator = name.find_last_of("/\\");
  const size_t begin = separator == std::string::npos ? 0 : separator + 1;
  std::string last;
  last.reserve(name.size() - begin);
  for (size_t i = begin; i < name.size(); ++i)
    if (name[i] != '\0' && !IsControlByte(name[i])) last.push_back(name[i]);
  if (last.empty() || last == "." || last == "..") return Md5Hex(name);
  if (last.size() <= kMaxFileNameBytes) return last;

  // A dot at the start begins a hidden name, not an extension.
  std::string extension;
  const size_t dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0 && last.size() - dot > 1 &&
      last.size() - dot <= kMaxKeptExtensionBytes) {
    extension = last.substr(dot);
  }
  return CutAtCharBoundary(last.substr(0, last.size() - extension.size()), kMaxFileNameBytes - extension.size()) +
         extension;
}

bool IsPathInsideFolder(const std::string& path, const std::string& folder) {
  if (path.find('\0') != std::string::npos || folder.find('\0') != std::string::npos) return false;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute != (!folder.empty() && folder[0] == '/')) return false;
  const std::vector<std::string> base = NormalComponents(folder, absolute);
  const std::vector<std::string> inner = NormalComponents(path, absolute);
  if (inner.size() <= base.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (inner[i] != base[i]) return false;
  // A relative folder cannot hold what climbs above its own start.
  return inner[base.size()] != "..";
}

}  // namespace util
