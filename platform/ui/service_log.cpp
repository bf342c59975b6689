/*
 * Keeps a bounded history of service events in memory and passes each new one to a single optional
 * observer. One mutex guards both the history and the observer, and readers get copies of the
 * events, so a caller holds no lock while it works through them.
 */
#include "platform/ui/service_log.h"

#include <deque>
#include <mutex>

#include "platform/threads/thread.h"

namespace platform::ui {
namespace {

constexpr size_t kKept = 512;

struct Record {
  std::mutex mu;
  std::deque<Json::Value> events;  // guarded by mu
  ServiceObserver observer;        // guarded by mu
};

Record& TheRecord() {
  static Record* r = new Record;  // used from threads that may outlive static destruction
  return *r;
}

}  // namespace

void RecordServiceUse(const std::string& service, const std::string& what, Json::Value event) {
  // Members can't be set by name on a string, number or array, so such a payload is dropped for an
  // empty object.
  if (!event.isObject()) event = Json::Value(Json::objectValue);
  event["service"] = service;
  event["what"] = what;
  event["thread"] = static_cast<Json::UInt64>(CurrentThreadId());
  Record& r = TheRecord();
  ServiceObserver observer;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    r.events.push_back(event);
    // The 513th event pushes out the oldest.
    if (r.events.size() > kKept) r.events.pop_front();
    // Copied so that the call below needs no lock; an observer replaced meanwhile may still
    // receive this event.
    observer = r.observer;
  }
  if (observer) observer(event);
}

std::vector<Json::Value> ServiceUses() {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> lock(r.mu);
  return std::vector<Json::Value>(r.events.begin(), r.events.end());
}

std::vector<Json::Value> ServiceUses(const std::string& service) {
  std::vector<Json::Value> out;
  // The inner call returns a copy, so moving events out leaves the record intact.
  for (auto& e : ServiceUses())
    if (e["service"].asString() == service) out.push_back(std::move(e));
  return out;
}

void ClearServiceUses() {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> lock(r.mu);
  r.events.clear();
}

void SetServiceObserver(ServiceObserver observer) {
  Record& r = TheRecord();
  std::lock_guard<std::mutex> lock(r.mu);
  r.observer = std::move(observer);
}

}  // namespace platform::ui
