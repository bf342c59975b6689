// The business layer's file measure.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// The size of the file at `path` (UTF-8); 0 when it is missing, is a folder
// or cannot be measured.
int64_t GetLocalFileSize(const std::string& path);

}  // namespace util
