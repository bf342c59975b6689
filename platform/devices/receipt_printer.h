// The receipt printer: a character device (or a file, or a FIFO read by a
// print spooler) that receives the receipt's bytes one write at a time.
#pragma once

#include <string>
#include <string_view>

namespace platform::devices {

// Opens the printer at `path` anew (write-only, append, never created, no
// controlling terminal), writes all of `bytes`, waits for a terminal device
// to send them, closes it and pauses `pause_ms`. The open never blocks: a
// FIFO without a reader, a missing or busy device all fail at once.
// Returns 0 or -errno of the step that failed. Blocks the calling thread for
// the write and the pause; safe from any thread.
[[nodiscard]] int WriteToPrinter(const std::string& path, std::string_view bytes, int pause_ms = 50);

}  // namespace platform::devices
