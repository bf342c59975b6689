// Any text as an update package's URL: never a fault; an accepted URL splits
// into a bucket without "/", the key after it and a safe file name that is one
// of the key's parts, so that the local path never leaves the upgrade folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bussiness/update_package_url.h"
#include "common/safe_file_name.h"
#include "store/oss_object_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  bussiness::UpdatePackageUrl out;
  if (bussiness::ParseUpdatePackageUrl(url, &out) != bussiness::UpdateUrlFault::kNone) {
    if (!out.bucket.empty() || !out.key.empty() || !out.file_name.empty()) std::abort();
    return 0;
  }
  if (out.bucket.empty() || out.bucket.find('/') != std::string::npos) std::abort();
  if (url != out.bucket + "/" + out.key || out.key.size() > 1023) std::abort();
  if (!util::IsSafeFileName(out.file_name)) std::abort();
  const std::string parts = "/" + out.key + "/";
  if (parts.find("/" + out.file_name + "/") == std::string::npos) std::abort();
  std::string path;
  if (!util::JoinInsideFolder("/upgrade", out.file_name, &path) || !util::IsPathInsideFolder(path, "/upgrade"))
    std::abort();
  return 0;
}
