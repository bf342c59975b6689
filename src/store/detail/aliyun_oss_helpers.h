// What the whole-file and the block operations of util::AliyunOssUtil share.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct OssResponse;
}

namespace util {
namespace detail {

// Logs a request the store refused (status, its error code and message) at WARNING.
void LogOssRefused(const char* fun, const std::string& bucket, const std::string& key,
                   const platform::OssResponse& r);

// The size of a file to upload, reported in `file_size` when asked; 0
// (logged at WARNING) when the file is missing or empty.
int64_t MeasureUploadFile(const char* fun, const std::string& local, int64_t* file_size);

}  // namespace detail
}  // namespace util
