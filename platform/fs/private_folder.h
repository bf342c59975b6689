// Folders that only this user may enter: the user's data, logs, crash dumps
// and keys live in them.
#pragma once

#include <string>

namespace platform {

// Creates the folder `path` with mode 0700 when it is missing (one level: its
// parent must exist). An existing folder is kept as it is. Returns 0, or
// -errno (-ENOTDIR when something other than a folder is there).
// Safe to call from any thread.
[[nodiscard]] int MakePrivateFolder(const std::string& path);

// Like MakePrivateFolder, creating every missing folder above it as well, each
// with mode 0700. Folders that exist already are kept as they are.
[[nodiscard]] int MakePrivateFolders(const std::string& path);

}  // namespace platform
