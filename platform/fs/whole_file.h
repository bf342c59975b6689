// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Reads the regular file at `path` into `out` (its old content is replaced,
// its capacity reused). Returns 0, -ENOENT when missing, -EISDIR/-EINVAL when
// not a regular file, -EFBIG when larger than `max_bytes`, or another -errno.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string* out, size_t max_bytes);

// Replaces the content of `path` by `bytes` so that a crash at any moment
// leaves either the old or the new content: a temporary file beside the
// target is written, flushed, given the old file's mode, and renamed over it.
// A symbolic link is followed and its target is replaced (the link stays).
// A new file gets mode 0666 less the umask. Returns 0 or -errno.
// Blocks on disk I/O; safe to call from any thread.
[[nodiscard]] int ReplaceFileContents(const std::string& path, std::string_view bytes);

// Follows symbolic links at `path` (up to 40) and returns the final path,
// which need not exist. Relative link targets are taken from the link's folder.
std::string ResolveSymlinks(const std::string& path);

}  // namespace platform
