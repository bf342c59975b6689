// Object keys, image styles and local file names of the object store.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// The key of a stored object: "%d/%d/%s" (store id, user id, name) for types
// 2, 4 and 5, "%d/%s" (store id, name) for type 6. False for another type and
// for a key over 1,023 bytes (refused, never cut).
bool BuildOssObjectKey(int32_t store_type, int32_t store_id, int32_t user_id, const std::string& name,
                       std::string* key);

// A download's image style: "@", "<w>w", "_" between, "<h>h", "_1l_2o" when a
// size was given; "" when no style applies (not type 4 or 6, no size).
std::string OssImageStyle(int32_t store_type, int32_t width, int32_t height);

// The local sub-folder of an image kind: 2 "small", 3 "hd", else "".
std::string OssImageSubFolder(int32_t image_kind);

// A type-7 name "bucket/key...": the bucket before the first "/", the key
// after it, and the local file name, the last non-empty element. False when
// either side is empty, the key is over 1,023 bytes, or the last element is
// "." or "..".
bool SplitNamedObject(const std::string& name, std::string* bucket, std::string* key,
                      std::string* local_name);

// folder + "/" + name, the name's "." and ".." elements resolved; false when
// the name is empty, holds a NUL, or would leave the folder.
bool JoinInsideFolder(const std::string& folder, const std::string& name, std::string* path);

}  // namespace util
