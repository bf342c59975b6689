#include "update_fs.h"

#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"

bool FileHasData(const std::string& path) {
  return COvUtils::IsFileExist(platform::Utf8ToWide(path), false);
}

void RemoveTree(const std::string& path) { (void)COvUtils::RemoveFolder(platform::Utf8ToWide(path)); }

bool MakeFolder(const std::string& path) { return COvUtils::CreateFolder(platform::Utf8ToWide(path)); }
