// The drivers' jobs: commands that block for long (a download in the adaptor
// mode, a COvAPI call in the facade mode) run each on a client thread of
// their own, so the command reader goes on with the next command. A job is
// known by its number, the reading-order number of its command; when it ends
// its outcome goes to the driver's ending (by default one line
// {"event":"job","job":N,"command":..,"code":..} with the job's fields).
// `jobs` lists the running ones, `wait job N` waits for one.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <json/value.h>

#include "cli_command.h"
#include "platform/threads/thread.h"

namespace cli {

class Jobs {
 public:
  // Receives a job's outcome on the job's thread, as its last step.
  using Ending = std::function<void(int number, const std::string& command, const Outcome& outcome)>;
  // Prints the job line described above.
  static void PrintJobLine(int number, const std::string& command, const Outcome& outcome);

  explicit Jobs(Ending ending = &PrintJobLine);
  // Every job must have ended (JoinAll true) by then, or the process ends
  // without unwinding (the drivers _Exit when a job does not end in time).
  ~Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Runs `work` on a new thread as job `number`. False (and nothing runs)
  // once JoinAll has begun, for a number already used, or without a thread.
  bool Start(int number, const std::string& command, std::function<Outcome()> work);
  // The running jobs: [{"job":N,"command":..,"seconds":S}...] in number order;
  // a job whose ending has begun is not listed.
  Json::Value Running();
  // 0 when job `number` has ended (at once for one that ended before), -1
  // when there is no such job, 1 when it still runs after `timeout_ms`.
  int Wait(int number, long long timeout_ms);
  // Refuses new jobs and waits up to `limit_ms` for every job to end, joining
  // the threads of those that did; false when one still runs (it may be
  // waited for again by a later call).
  bool JoinAll(long long limit_ms);

 private:
  struct Record {
    std::string command;
    long long started_ms = 0;
    bool finishing = false;  // its ending runs: no longer listed
    bool ended = false;      // its ending is done: Wait returns
    platform::ThreadId thread = 0;
  };
  const Ending ending_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<int, Record> records_;  // guarded by mutex_
  bool closed_ = false;            // guarded by mutex_
};

}  // namespace cli
