/*
 * Reads command lines from a descriptor while watching a signal descriptor, so that a stopping
 * signal ends a wait for input. Next hands out lines already buffered and calls WaitReadable
 * before each read only when no whole line is left. The buffer, the skipping mark and the end mark
 * live on between calls.
 */
#include "cli_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

bool WaitReadable(int fd, int signal_fd, bool* stopped) {
  *stopped = false;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    const int n = poll(p, signal_fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Tested before the input, so a stop wins even when more data is ready.
    if (signal_fd >= 0 && (p[1].revents & POLLIN)) {
      *stopped = true;
      return false;
    }
    if (p[0].revents & POLLNVAL) {
      errno = EBADF;
      return false;
    }
    if (p[0].revents != 0) return true;  // data, end (POLLHUP) or an error that read reports
  }
}

ReadResult LineReader::Next(std::string* line) {
  for (;;) {
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      const bool was_skipping = skipping_;
      skipping_ = false;
      line->assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      if (was_skipping) {
        line->clear();
        return ReadResult::kTooLong;
      }
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return ReadResult::kLine;
    }
    // Dropping what was read keeps the buffer small; the mark stays until the next newline or the
    // end, so an overlong line is reported once.
    if (buffer_.size() > kMaxLine) {
      skipping_ = true;
      buffer_.clear();
    }
    if (end_) {
      if (skipping_) {
        skipping_ = false;
        return ReadResult::kTooLong;
      }
      // A last line without a newline is still returned; the call after it finds the buffer empty
      // and reports the end.
      if (buffer_.empty()) return ReadResult::kEnd;
      line->swap(buffer_);
      buffer_.clear();
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return ReadResult::kLine;
    }
    bool stopped = false;
    if (!WaitReadable(fd_, signal_fd_, &stopped)) {
      if (stopped) return ReadResult::kStopped;
      error_ = errno;
      return ReadResult::kError;
    }
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error_ = errno;
      return ReadResult::kError;
    }
    if (n == 0) {
      end_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace cli
