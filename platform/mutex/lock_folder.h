// The per-user folder that holds the lock files and wake sockets of named
// mutexes: $XDG_RUNTIME_DIR/orvane, else /tmp/orvane-<uid>. It is created with
// mode 0700 and refused when it is a symbolic link, belongs to another user or
// grants any right to group or others.
#pragma once

#include <string>

namespace platform {

// The folder's path (it is not created or checked).
std::string LockFolderPath();

// Creates the folder when missing, checks it and returns an open descriptor
// of it (O_CLOEXEC; the caller closes it), or -errno: -ELOOP for a link,
// -EPERM for another owner or broader rights.
[[nodiscard]] int OpenLockFolder();

// Turns any mutex name into one file name: letters, digits, "_", "-" and a
// "." that is not the first character stay, every other byte becomes "%XX".
// A name whose escaped form is too long keeps a prefix and gets a hash of the
// whole name. Distinct names give distinct file names.
std::string EscapeLockName(const std::string& name);

}  // namespace platform
