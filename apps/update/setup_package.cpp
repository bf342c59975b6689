/*
 * Turns the package value of update.ini into an absolute path and checks the file's digest and its
 * fitness to be executed. The checks are independent of each other and change nothing on disk.
 */
#include "setup_package.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/log_manager.h"
#include "common/md5_util.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"

namespace {

bool IsDigestName(const std::string& stem) {
  if (stem.size() != 32) return false;
  for (char c : stem)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string ResolvePackagePath(const std::string& install_root, const std::string& value) {
  std::wstring path = platform::Utf8ToWide(!value.empty() && value[0] == '/' ? value : install_root + "/" + value);
  // An empty result tells the caller that the path could not be resolved.
  if (!COvUtils::CanonicalizePath(path)) return {};
  return platform::WideToUtf8(path);
}

bool PackageDigestMatches(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = stem.find_last_of('.');
  // Only the last extension is cut, so "setup.1.run" leaves "setup.1". A dot in first place is
  // part of the name and stays.
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  if (!IsDigestName(stem)) return true;
  std::string digest;
  if (util::GetFileMd5Hex(path, digest) != util::kFileMd5Ok) {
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
  // stat follows links, so a link to an executable regular file passes too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
