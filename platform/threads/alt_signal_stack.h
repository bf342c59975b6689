// Per-thread alternate signal stack, so that a crash handler can still run
// when a thread overflows its own stack.
#pragma once

namespace platform {

// Installs an alternate signal stack on the calling thread (once per thread);
// it is removed and freed when the thread ends.
void InstallThreadAltSignalStack();

}  // namespace platform
