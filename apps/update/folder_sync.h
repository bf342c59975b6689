// Durability helpers for the folder changes of the updater.
#pragma once

#include <string>

// fsync of a folder, so that renames and removals inside it survive a crash.
// False (with errno kept) when it cannot be opened or synced.
bool SyncFolder(const std::string& folder);

// True when the path names a folder itself (a link to one does not count).
bool IsRealFolder(const std::string& path);
