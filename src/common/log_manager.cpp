// Provisional logger body: formats and writes to stderr when the debug view is on.
// The full ring-of-files logger replaces this file.
#include "common/log_manager.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_lock;
bool g_debug_view = false;
std::string g_base;
}  // namespace

void WriteLevelLog(int level, const char* format, ...) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_debug_view) return;
  char text[40000];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::fprintf(stderr, "%d : %s\n", level, text);
}

void WriteHexDumpLog(const char*, const void*, unsigned) {}
void OpenLog() {}
void CloseLog() {}
void SetLogToDebugView(bool on) { std::lock_guard<std::mutex> hold(g_lock); g_debug_view = on; }
void SetLogBaseDir(const std::string& folder) { std::lock_guard<std::mutex> hold(g_lock); g_base = folder; }
std::string Utf8LineToAnsi(const std::string& text) { return text; }
