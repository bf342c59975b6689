/*
 * Adapts shared file helpers to UTF-8 paths and reports folder creation as an errno value.
 */
#include "update_fs.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"

bool FileHasData(const std::string& path) {
  return COvUtils::IsFileExist(platform::Utf8ToWide(path), false);
}

void RemoveTree(const std::string& path) { (void)COvUtils::RemoveFolder(platform::Utf8ToWide(path)); }

int MakeFolder(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return 0;
  std::filesystem::create_directories(path, ec);
  if (ec) return ec.value();
  // Looks again after creating, so that success is reported only when a folder is really there.
  return std::filesystem::is_directory(path, ec) ? 0 : ENOTDIR;
}
