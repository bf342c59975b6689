/*
 * Builds and splits the strings that address stored objects and local files, by text work alone:
 * nothing here touches the disk or the network. The functions share no state and do not call each
 * other. Those that can refuse return false before they write an output parameter, so the caller's
 * strings keep their old values on failure.
 */
#include "store/oss_object_key.h"

#include <vector>

#include "store/aliyun_oss_util.h"

namespace util {

bool BuildOssObjectKey(int32_t store_type, int32_t store_id, int32_t user_id, const std::string& name,
                       std::string* key) {
  std::string k;
  switch (store_type) {
    case kOssStoreVoice:
    case kOssStoreImage:
    case kOssStoreFile:
      k = std::to_string(store_id) + "/" + std::to_string(user_id) + "/" + name;
      break;
    case kOssStoreHeadImage:
      k = std::to_string(store_id) + "/" + name;
      break;
    default:
      return false;
  }
  // The limit counts the whole key in bytes, with the id prefix, not just the name.
  if (k.size() > kOssMaxKeyBytes) return false;
  *key = std::move(k);
  return true;
}

std::string OssImageStyle(int32_t store_type, int32_t width, int32_t height) {
  const bool sized = width > 0 || height > 0;
  // A type without a default style still gets one when a size is given: type 5 with width 100 and
  // height 0 yields "@100w_1l_2o", while type 4 without a size yields a bare "@".
  if (!sized && store_type != kOssStoreImage && store_type != kOssStoreHeadImage) return "";
  std::string style = "@";
  if (width > 0) style += std::to_string(width) + "w";
  if (height > 0) style += std::string(width > 0 ? "_" : "") + std::to_string(height) + "h";
  if (sized) style += "_1l_2o";
  return style;
}

std::string OssImageSubFolder(int32_t image_kind) {
  if (image_kind == kOssImageSmall) return "small";
  if (image_kind == kOssImageLarge) return "hd";
  return "";
}

bool SplitNamedObject(const std::string& name, std::string* bucket, std::string* key,
                      std::string* local_name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= name.size()) return false;
  std::string k = name.substr(slash + 1);
  if (k.size() > kOssMaxKeyBytes) return false;
  // Trailing slashes are dropped for the local name only: "b/a/c//" gives the key "a/c//" and the
  // local name "c".
  size_t end = name.size();
  while (end > slash + 1 && name[end - 1] == '/') --end;
  if (end == slash + 1) return false;
  const size_t begin = name.rfind('/', end - 1) + 1;
  std::string last = name.substr(begin, end - begin);
  if (last == "." || last == "..") return false;
  *bucket = name.substr(0, slash);
  *key = std::move(k);
  *local_name = std::move(last);
  return true;
}

bool JoinInsideFolder(const std::string& folder, const std::string& name, std::string* path) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") {
      // A ".." may only undo an element of the name itself: "a/../x" becomes "x", but "a/../../x"
      // is refused at its second "..".
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // A name such as "a/.." resolves to the folder itself and names no file.
  if (parts.empty()) return false;
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  for (const std::string& p : parts) out += (out.empty() || out.back() == '/' ? "" : "/") + p;
  *path = std::move(out);
  return true;
}

}  // namespace util
