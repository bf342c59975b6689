/*
 * Hands each log line to the installed sink, or prints it to standard error while none is set.
 */
#include "platform/ui/ui_log.h"

#include <cstdio>
#include <mutex>

namespace platform::ui {
namespace {
std::mutex g_mu;
LogSink g_sink;
}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_sink = std::move(sink);
}

void Log(LogLevel level, const std::string& line) {
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // Copied so the sink runs outside the lock and may itself log.
    sink = g_sink;
  }
  if (sink) return sink(level, line);
  static const char* const kNames[] = {"INFO", "WARNING", "ERROR"};
  std::fprintf(stderr, "ui %s: %s\n", kNames[static_cast<int>(level)], line.c_str());
}

}  // namespace platform::ui
