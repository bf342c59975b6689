// Safe file names over any bytes: a mapped name always passes, a passing one
// maps to itself, and a checked name joined to a folder stays inside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/safe_file_name.h"
#include "store/oss_object_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte gives the folder's length; the rest is the name.
  if (size == 0) return 0;
  const size_t folder_size = data[0] < size - 1 ? data[0] : size - 1;
  const std::string folder(reinterpret_cast<const char*>(data + 1), folder_size);
  const std::string name(reinterpret_cast<const char*>(data + 1 + folder_size), size - 1 - folder_size);

  const std::string mapped = util::MakeSafeFileName(name);
  if (!util::IsSafeFileName(mapped) || util::MakeSafeFileName(mapped) != mapped) __builtin_trap();
  const bool safe = util::IsSafeFileName(name);
  if (safe && mapped != name) __builtin_trap();

  const bool folder_clean = folder.find('\0') == std::string::npos;
  std::string path;
  if (util::JoinInsideFolder(folder, mapped, &path)) {
    if (folder_clean && !util::IsPathInsideFolder(path, folder)) __builtin_trap();
  } else {
    __builtin_trap();  // a safe name always joins
  }
  if (util::JoinInsideFolder(folder, name, &path)) {
    if (folder_clean && !util::IsPathInsideFolder(path, folder)) __builtin_trap();
  } else if (safe) {
    __builtin_trap();
  }
  return 0;
}
