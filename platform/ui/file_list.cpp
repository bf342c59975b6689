/*
 * Filters file names from outside, keeping the order of those that pass.
 */
#include "platform/ui/file_list.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {

bool IsValidUtf8(const std::string& bytes) {
  size_t pos = 0;
  // The decoder moves pos on and answers below zero for a bad sequence. An empty string passes, so
  // CleanFileList tests for that itself.
  while (pos < bytes.size())
    if (DecodeUtf8At(bytes.data(), bytes.size(), &pos) < 0) return false;
  return true;
}

std::vector<std::string> CleanFileList(const std::vector<std::string>& names, const char* where) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (!IsValidUtf8(names[i])) {
      // The number is the 0-based place in the incoming list, skipped names counted.
      Log(LogLevel::kWarning, std::string(where) + ": file name " + std::to_string(i) +
                                  " is not UTF-8, skipped: " + SanitizeUtf8(names[i]));
      continue;
    }
    out.push_back(names[i]);
  }
  return out;
}

}  // namespace platform::ui
