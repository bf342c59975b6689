#pragma once
// Where the toolkit's log lines go. The client installs its log manager here;
// tests capture lines; by default they go to standard error.
#include <functional>
#include <string>

namespace platform::ui {

enum class LogLevel { kInfo, kWarning, kError };
using LogSink = std::function<void(LogLevel, const std::string&)>;

void SetLogSink(LogSink sink);  // empty: standard error
void Log(LogLevel level, const std::string& line);

}  // namespace platform::ui
