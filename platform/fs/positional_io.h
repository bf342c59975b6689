// Whole reads and writes at a file offset, for block files that several
// calls fill out of order. Each loops over short transfers and EINTR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads up to `len` bytes at `offset`; returns the bytes read, fewer only at
// the end of the file or on an error (errno then tells which).
// Blocks on disk I/O; safe on one descriptor from several threads.
size_t ReadAt(int fd, void* buf, size_t len, int64_t offset);

// Writes `len` bytes at `offset`, extending the file as needed; returns the
// bytes written, fewer only on an error (errno then tells which).
// Blocks on disk I/O; safe on one descriptor from several threads.
size_t WriteAt(int fd, const void* buf, size_t len, int64_t offset);

}  // namespace platform
