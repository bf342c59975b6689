/*
 * Hands each text to the installed sink or, when there is none, straight to standard error,
 * unbuffered.
 */
#include "platform/debugview/debug_output.h"

#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {
// Built on first use, so output from another file's static initialiser finds it constructed.
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // An error drops the rest of the text silently.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void DebugOutput(std::string_view text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  WriteAll(STDERR_FILENO, text);
}

void SetDebugOutputSinkForTesting(std::function<void(std::string_view)> sink) {
  Sink() = std::move(sink);
}

}  // namespace platform
