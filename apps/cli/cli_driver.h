// The driver's loop: one thread reads the command lines and prepares each
// command (reading a password there when one is needed); a worker runs the
// prepared commands strictly in the order read. `quit` and the end of the
// input run after everything read before them and end the program.
// SIGINT, SIGTERM and SIGHUP (on the signal descriptor) cancel the running
// command, report every queued one as cancelled (-997) and end the program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "cli_command.h"

namespace cli {

class Driver {
 public:
  // `input_fd` gives the command lines; `signal_fd` is a signal descriptor
  // for the stopping signals (blocked in every thread).
  // `jobs`, when given, runs the commands that go on beside the worker.
  Driver(uiadaptor::UIAdaptor& adaptor, int input_fd, int signal_fd, Jobs* jobs = nullptr);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Blocks until the program should end: 0 after `quit` or the end of the
  // input, 128 + the signal's number after a stop, 1 when the input cannot
  // be read. Every command read has printed its result by then.
  int Run();

 private:
  struct Entry {
    std::string name;  // the command as printed
    Job job;           // empty: `refusal` is printed
    Outcome refusal;
    bool quit = false;
    int number = 0;    // reading order of the command, from 1
  };

  void Queue(Entry entry);
  Entry Prepare(const std::string& line, bool* skip);
  void Work();
  // Joins the worker once it has ended: true when it did within `timeout_ms`
  // (< 0: no limit); false at once when `watch_signals` and a signal is pending.
  bool WaitWorker(int timeout_ms, bool watch_signals);
  void Cancel();
  int TakeSignal();

  uiadaptor::UIAdaptor& adaptor_;
  const int input_fd_;
  const int signal_fd_;
  std::atomic<bool> cancelled_{false};
  Jobs* const jobs_;
  int read_count_ = 0;  // commands read (the reading thread only)

  std::mutex mutex_;  // guards queue_
  std::condition_variable queued_;
  std::deque<Entry> queue_;
  int done_fd_ = -1;  // an event descriptor the worker signals when it ends
  std::thread worker_;
};

}  // namespace cli
