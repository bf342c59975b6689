/*
 * Runs each job on its own thread and tracks it in one map of records that a single mutex guards.
 * The thread does the work and calls the ending with that mutex released, taking it just to mark
 * the record, first as finishing and then as ended. Running skips a record from the first mark on,
 * while Wait and JoinAll sleep on one condition variable until the second.
 */
#include "cli_jobs.h"

#include <chrono>
#include <utility>
#include <vector>

#include "cli_output.h"

namespace cli {
namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Jobs::PrintJobLine(int number, const std::string& command, const Outcome& outcome) {
  // Fields that are not an object are dropped for an empty one, and the keys set below replace
  // fields of the same name.
  Json::Value line = outcome.fields.isObject() ? outcome.fields : Json::Value(Json::objectValue);
  line["event"] = "job";
  line["job"] = number;
  line["command"] = command;
  line["code"] = outcome.code;
  PrintJson(line);
}

Jobs::Jobs(Ending ending) : ending_(ending ? std::move(ending) : Ending(&PrintJobLine)) {}

bool Jobs::Start(int number, const std::string& command, std::function<Outcome()> work) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Records are never erased, so the number of an ended job stays taken.
  if (closed_ || records_.count(number) != 0) return false;
  const platform::ThreadId thread = platform::StartThread([this, number, command, work = std::move(work)] {
    const Outcome outcome = work();
    {
      // Not listed once its end can be seen: a reader that has the end line
      // and then asks `jobs` does not find it running.
      std::lock_guard<std::mutex> finishing(mutex_);
      records_[number].finishing = true;
    }
    ending_(number, command, outcome);
    if (outcome.after) outcome.after();
    std::lock_guard<std::mutex> done(mutex_);
    records_[number].ended = true;
    ended_.notify_all();
  });
  // No record exists yet at this point, so a failed start leaves the number free.
  if (thread == 0) return false;
  // The body's own lock waits for this record to be complete.
  Record& record = records_[number];
  record.command = command;
  record.started_ms = NowMs();
  record.thread = thread;
  return true;
}

Json::Value Jobs::Running() {
  Json::Value list(Json::arrayValue);
  std::lock_guard<std::mutex> hold(mutex_);
  const long long now = NowMs();
  for (const auto& entry : records_) {
    if (entry.second.finishing || entry.second.ended) continue;
    Json::Value job(Json::objectValue);
    job["job"] = entry.first;
    job["command"] = entry.second.command;
    // Whole seconds, rounded down: 1999 ms gives 1.
    job["seconds"] = static_cast<Json::Int64>((now - entry.second.started_ms) / 1000);
    list.append(job);
  }
  return list;
}

int Jobs::Wait(int number, long long timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = records_.find(number);
  if (it == records_.end()) return -1;
  const bool ended = ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [&] { return records_[number].ended; });
  return ended ? 0 : 1;
}

bool Jobs::JoinAll(long long limit_ms) {
  std::vector<platform::ThreadId> threads;
  bool all = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    // With no records this holds at once, so the call does not wait.
    all = ended_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] {
      for (const auto& entry : records_)
        if (!entry.second.ended) return false;
      return true;
    });
    for (auto& entry : records_) {
      if (!entry.second.ended || entry.second.thread == 0) continue;
      threads.push_back(entry.second.thread);
      // Cleared so that a later call does not join the same thread twice.
      entry.second.thread = 0;
    }
  }
  // An ended job's thread has only its unlock and return left.
  for (const platform::ThreadId thread : threads)
    if (!platform::WaitThread(thread, static_cast<int>(limit_ms))) all = false;
  return all;
}

}  // namespace cli
