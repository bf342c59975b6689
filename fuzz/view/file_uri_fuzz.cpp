// File addresses from the page and the clipboard: a decoded path is absolute
// and comes back through its own address; every absolute path round-trips.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/file_uri.h"
#include "platform/codepage/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> path = FileUriToPathUtf8(bytes)) {
    if (path->empty() || (*path)[0] != '/' || path->find('\0') != std::string::npos)
      __builtin_trap();
    if (FileUriToPathUtf8(PathToFileUriUtf8(*path)) != path) __builtin_trap();
  }
  (void)FileUriToPath(platform::Utf8ToWide(bytes));

  const std::string path = "/" + bytes;
  const std::string uri = PathToFileUriUtf8(path);
  if (path.find('\0') == std::string::npos && FileUriToPathUtf8(uri) != path) __builtin_trap();
  return 0;
}
