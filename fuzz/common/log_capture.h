// Fuzz-target helper: turns the logger's debug view on and collects its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/log_manager.h"
#include "platform/debugview/debug_output.h"

// The lines written since the last call (cleared on each call).
inline std::vector<std::string>& FreshLogLines() {
  static std::vector<std::string>* lines = [] {
    auto* v = new std::vector<std::string>;
    platform::SetDebugOutputSinkForTesting([v](std::string_view t) { v->emplace_back(t); });
    SetLogToDebugView(true);
    return v;
  }();
  lines->clear();
  return *lines;
}
