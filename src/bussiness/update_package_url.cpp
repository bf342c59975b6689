#include "bussiness/update_package_url.h"

#include "common/code_page.h"
#include "common/safe_file_name.h"
#include "store/aliyun_oss_util.h"

namespace bussiness {

UpdateUrlFault ParseUpdatePackageUrl(const std::string& url, UpdatePackageUrl* out) {
  // The parts are cut in the system code page, as the store's keys are made.
  // A URL that does not survive the conversions unchanged (a NUL, bytes that
  // are no valid text) would name another object than the one given.
  const std::string text = util::Utf8ToAnsiCopy(url);
  std::string back = text;
  util::AnsiToUtf8InPlace(back);
  if (url.find('\0') != std::string::npos || back != url) return UpdateUrlFault::kNoBucketOrKey;
  const size_t slash = text.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size()) return UpdateUrlFault::kNoBucketOrKey;
  std::string key = text.substr(slash + 1);
  if (key.size() > util::kOssMaxKeyBytes) return UpdateUrlFault::kNoBucketOrKey;
  const size_t last_slash = text.rfind('/');
  std::string name = text.substr(last_slash + 1);
  if (name.empty()) {
    // "bucket/dir/name/": the part before the empty last one, when it is one.
    const size_t before = text.rfind('/', last_slash - 1);
    if (before != std::string::npos && before + 1 < last_slash) name = text.substr(before + 1, last_slash - before - 1);
  }
  if (name.empty()) return UpdateUrlFault::kNoFileName;
  std::string bucket = text.substr(0, slash);
  util::AnsiToUtf8InPlace(bucket);
  util::AnsiToUtf8InPlace(key);
  util::AnsiToUtf8InPlace(name);
  if (!util::IsSafeFileName(name)) return UpdateUrlFault::kUnsafeName;
  out->bucket = std::move(bucket);
  out->key = std::move(key);
  out->file_name = std::move(name);
  return UpdateUrlFault::kNone;
}

}  // namespace bussiness
