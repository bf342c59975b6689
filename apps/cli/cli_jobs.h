// The driver's jobs: commands that block for long (a download) run each on a
// thread of their own, so the command worker goes on with the next command.
// A job is known by its number, the reading-order number of its command; its
// end prints one line {"event":"job","job":N,"command":..,"code":..} with the
// job's fields. `jobs` lists the running ones, `wait job N` waits for one.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <json/value.h>

#include "cli_command.h"

namespace cli {

class Jobs {
 public:
  Jobs() = default;
  // Every thread must have been joined (JoinAll true) by then.
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Runs `work` on a new thread as job `number`. False (and nothing runs)
  // once JoinAll has begun.
  bool Start(int number, const std::string& command, std::function<Outcome()> work);
  // The running jobs: [{"job":N,"command":..,"seconds":S}...] in number order.
  Json::Value Running();
  // 0 when job `number` has ended (at once for one that ended before), -1
  // when there is no such job, 1 when it still runs after `timeout_ms`.
  int Wait(int number, long long timeout_ms);
  // Refuses new jobs and joins every thread; false when one still ran after
  // `limit_ms` (its thread is then left to the process's end).
  bool JoinAll(long long limit_ms);

 private:
  struct Record {
    std::string command;
    long long started_ms = 0;
    bool ended = false;
    std::thread thread;
  };
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<int, Record> records_;  // guarded by mutex_
  bool closed_ = false;            // guarded by mutex_
};

}  // namespace cli
