#include "cli_jobs.h"

#include <chrono>
#include <utility>

#include "cli_output.h"

namespace cli {
namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Jobs::~Jobs() {
  // Threads still running here were reported by JoinAll; the process ends
  // right after without unwinding them.
  for (auto& entry : records_)
    if (entry.second.thread.joinable()) entry.second.thread.detach();
}

bool Jobs::Start(int number, const std::string& command, std::function<Outcome()> work) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (closed_ || records_.count(number) != 0) return false;
  Record& record = records_[number];
  record.command = command;
  record.started_ms = NowMs();
  record.thread = std::thread([this, number, command, work = std::move(work)] {
    Outcome out = work();
    Json::Value line = out.fields.isObject() ? out.fields : Json::Value(Json::objectValue);
    line["event"] = "job";
    line["job"] = number;
    line["command"] = command;
    line["code"] = out.code;
    PrintJson(line);
    std::lock_guard<std::mutex> done(mutex_);
    records_[number].ended = true;
    ended_.notify_all();
  });
  return true;
}

Json::Value Jobs::Running() {
  Json::Value list(Json::arrayValue);
  std::lock_guard<std::mutex> hold(mutex_);
  const long long now = NowMs();
  for (const auto& entry : records_) {
    if (entry.second.ended) continue;
    Json::Value job(Json::objectValue);
    job["job"] = entry.first;
    job["command"] = entry.second.command;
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
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  const bool all = ended_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] {
    for (const auto& entry : records_)
      if (!entry.second.ended) return false;
    return true;
  });
  for (auto& entry : records_) {
    // An ended job's thread has only its unlock left: joined without the lock.
    if (!entry.second.ended || !entry.second.thread.joinable()) continue;
    std::thread t = std::move(entry.second.thread);
    lock.unlock();
    t.join();
    lock.lock();
  }
  return all;
}

}  // namespace cli
