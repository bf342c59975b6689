#pragma once
// File lists that come from outside (drops, the clipboard): whole paths,
// never cut to a length. A name that is not valid UTF-8 is skipped with one
// log line and the rest of the list goes on.
#include <string>
#include <vector>

namespace platform::ui {

bool IsValidUtf8(const std::string& bytes);
// The valid names, in order; `where` names the source in the log line.
std::vector<std::string> CleanFileList(const std::vector<std::string>& names, const char* where);

}  // namespace platform::ui
