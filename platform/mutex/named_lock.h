// Named mutexes between processes of one user: an exclusive flock on a lock
// file named after the mutex, inside the lock folder (lock_folder.h). The lock
// belongs to the open file, so a second acquire in the same process conflicts
// like one in another process, a child process never inherits it (O_CLOEXEC),
// and a holder that dies, even by SIGKILL, frees it at once.
#pragma once

#include <string>

namespace platform {

constexpr int kNamedLockBusy = 1;

// Tries to take the lock of `name` without waiting. Returns 0 and the
// descriptor that holds it in *fd, kNamedLockBusy when someone holds it, or
// -errno when the folder or the lock file cannot be used. Lock files are
// never removed (removing one would let two holders lock different files).
[[nodiscard]] int AcquireNamedLock(const std::string& name, int* fd);

// Frees a lock taken by AcquireNamedLock.
void ReleaseNamedLock(int fd);

}  // namespace platform
