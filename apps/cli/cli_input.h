// Reading the driver's input without ever blocking a stop: every read first
// waits until either its descriptor or the signal descriptor is readable.
#pragma once

#include <string>

namespace cli {

enum class ReadResult { kLine, kEnd, kStopped, kTooLong, kError };

// Waits until `fd` can be read (true) or `signal_fd` (when >= 0) reports a
// signal (false, `*stopped` set); false with errno on an error.
bool WaitReadable(int fd, int signal_fd, bool* stopped);

// Lines of a descriptor: each read takes what the descriptor has, so a
// terminal gives one line per read and nothing typed later is held here.
class LineReader {
 public:
  // Longer lines are refused whole (kTooLong) and skipped to their end.
  static constexpr size_t kMaxLine = 64 * 1024;

  LineReader(int fd, int signal_fd) : fd_(fd), signal_fd_(signal_fd) {}
  // The next line without its "\n" (and a "\r" before it). A last line
  // without a line end counts as a line.
  ReadResult Next(std::string* line);
  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_;
  int signal_fd_;
  std::string buffer_;
  bool end_ = false;
  bool skipping_ = false;
  int error_ = 0;
};

}  // namespace cli
