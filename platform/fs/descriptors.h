// Descriptors of the client never reach the programs it starts: every file and
// socket is opened close-on-exec, and those opened by libraries that do not
// ask for it are marked right after.
#pragma once

#include <string>
#include <sys/types.h>

struct stat;

namespace platform {

// Marks `fd` close-on-exec. Returns 0 or -errno. Safe from any thread.
[[nodiscard]] int SetCloseOnExec(int fd);

// Opens `path` for reading only when it is a regular file, without blocking
// on a FIFO or a device (it is opened non-blocking and checked before any
// read). Returns the descriptor (close-on-exec) and fills *st, or -ENOENT,
// -EISDIR for a folder, -EINVAL for anything else that is not a regular file,
// or another -errno.
[[nodiscard]] int OpenRegularFileForReading(const std::string& path, struct stat* st);

}  // namespace platform
