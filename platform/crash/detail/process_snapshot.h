// Internal to the crash facility: what the crashed process is made of, read
// from inside its signal handler into fixed buffers (async-signal-safe).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace detail {

// Reads the GNU build id of the ELF file mapped at `start` into `id` (up to
// `cap` bytes) and its load bias into *bias; returns the id's length, 0 when
// the mapping is no 64-bit ELF image or carries no build id.
size_t ReadBuildId(uint64_t start, unsigned char* id, size_t cap, uint64_t* bias);

// Writes one CrashModule record (with its build id and path) per mapped file
// of the /proc/self/maps text into `out`; returns the bytes written. Records
// that do not fit are left out.
size_t BuildModules(const char* maps, size_t maps_len, char* out, size_t cap);

// Writes one line "<tid> <state> <name>" per thread of this process into
// `out`; returns the text's length.
size_t BuildThreads(char* out, size_t cap);

}  // namespace detail
}  // namespace platform
