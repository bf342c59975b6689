// Copying a patch from Update over the installed files in App.
#pragma once

#include <string>

// Suffix of the temporary copy written beside each target before it is
// renamed over it; a copy left by an interrupted run is removed by the next.
constexpr const char kPatchTempSuffix[] = ".patch-tmp";

// Copies every file below `source` to the same place below `target`,
// creating folders as needed. Each file is written to a temporary name beside
// its target, synced and renamed over it, so a target is either the old or
// the new file. Links and other special entries are not followed: they are
// reported on standard error ("Error: unrecognized file - %s") and skipped.
// Returns true only when every file was copied; on false the caller keeps
// the patch so that the next start retries it.
[[nodiscard]] bool CopyDirectoryTree(const std::string& source, const std::string& target);
