// What the framework's tests share: the binary's one UI thread (a foreign
// loop that only polls the dispatcher's descriptor, as a toolkit does) with
// its headless main window, a capture of the UI log's ERROR lines, and the
// time bounds.
#pragma once

#include <glog/logging.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/uithread/window.h"

inline int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

struct FrameworkUi {
  static platform::ThreadId thread();
  static platform::WindowHandle main_window();
  // Window messages to the main window other than hand-overs land here (UI thread).
  static void SetOtherMessages(platform::WindowProcedure procedure);
  // Runs `fn` on the UI thread through a hand-over; its result.
  static int Run(std::function<void()> fn);
};

// Collects the ERROR lines of the UI log while it lives.
class ErrorLines : public google::LogSink {
 public:
  ErrorLines() { google::AddLogSink(this); }
  ~ErrorLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    if (severity != google::GLOG_ERROR) return;
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(message, length);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};
