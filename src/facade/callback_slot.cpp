#include "facade/callback_slot.h"

#include <glog/logging.h>

#include <algorithm>
#include <vector>

#include "platform/uithread/waiting.h"

namespace slot_detail {
namespace {

// The calls in flight on this thread, innermost last, and the entries cleared
// from inside one of them, freed when this thread's last call of them returns.
thread_local std::vector<const EntryBase*> t_in_call;
thread_local std::vector<std::unique_ptr<EntryBase>> t_orphans;

int OwnCalls(const EntryBase* entry) {
  return static_cast<int>(std::count(t_in_call.begin(), t_in_call.end(), entry));
}

}  // namespace

CallScope::CallScope(EntryBase* entry) : entry_(entry) { t_in_call.push_back(entry); }

CallScope::~CallScope() {
  t_in_call.pop_back();
  // The count is the last touch of a live entry: a retiring thread may free
  // it as soon as it drops (unless this thread owns it as an orphan).
  const bool last_own = OwnCalls(entry_) == 0;
  entry_->calls.fetch_sub(1, std::memory_order_acq_rel);
  if (!last_own || t_orphans.empty()) return;
  auto it = std::find_if(t_orphans.begin(), t_orphans.end(),
                         [this](const std::unique_ptr<EntryBase>& o) { return o.get() == entry_; });
  if (it != t_orphans.end()) t_orphans.erase(it);
}

void Retire(std::unique_ptr<EntryBase> entry) {
  const int own = OwnCalls(entry.get());
  EntryBase* raw = entry.get();
  // The calls only count down now (the entry is out of its slot); a thread
  // whose call ends touches nothing else of the entry, so the wait looks at
  // the count every millisecond rather than being woken.
  while (!platform::WaitServing([raw, own] { return raw->calls.load(std::memory_order_acquire) <= own; }, 1)) {
  }
  if (own > 0) t_orphans.push_back(std::move(entry));  // freed when this thread's call returns
}

void LogCallException(const char* what) {
  if (what) {
    LOG(ERROR) << "CallbackSlot::Call callback ended by exception: " << what;
  } else {
    LOG(ERROR) << "CallbackSlot::Call callback ended by an unknown exception";
  }
}

}  // namespace slot_detail
