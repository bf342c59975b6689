// Per-thread alternate signal stacks, so that a stack overflow on any thread
// can still run the crash handler.
#pragma once

namespace platform {

// Gives the calling thread its own alternate signal stack (once; later calls
// do nothing) and records the thread's stack bounds for the crash handler.
// Every thread the client starts calls this first. The stack is released when
// the thread ends. Returns false when no stack could be installed.
bool InstallAltSignalStack();

}  // namespace platform
