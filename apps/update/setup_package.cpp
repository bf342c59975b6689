#include "setup_package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/log_manager.h"
#include "update_fs.h"

namespace {

std::string Canonical(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool IsDigestName(const std::string& stem) {
  if (stem.size() != 32) return false;
  for (char c : stem)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string ResolvePackagePath(const std::string& install_root, const std::string& value) {
  return Canonical(!value.empty() && value[0] == '/' ? value : install_root + "/" + value);
}

bool PackageDigestMatches(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  if (!IsDigestName(stem)) return true;
  std::string digest;
  if (FileMd5Hex(path, &digest) != 0) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: cannot read the setup package %s", path.c_str());
    return false;
  }
  if (digest != stem) {
    WriteLevelLog(LOG_LEVEL_ERROR, "update: setup package %s has MD5 %s, refused", path.c_str(),
                  digest.c_str());
    return false;
  }
  return true;
}

bool IsRunnablePackage(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
