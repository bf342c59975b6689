#include "facade/callback_slot.h"

#include <glog/logging.h>

#include <algorithm>
#include <vector>

#include "platform/uithread/waiting.h"

namespace slot_detail {
namespace {

// The calls in flight on this thread, innermost last (plain arrays: no
// guard on each access; deeper nesting goes on in the overflow list), and
// the entries cleared from inside one of them, freed when this thread's last
// call of them returns.
constexpr int kInlineCalls = 64;
thread_local const EntryBase* t_in_call[kInlineCalls];
thread_local int t_depth = 0;
thread_local std::vector<const EntryBase*>* t_overflow = nullptr;
thread_local int t_orphan_count = 0;
thread_local std::vector<std::unique_ptr<EntryBase>>* t_orphans = nullptr;

int OwnCalls(const EntryBase* entry) {
  const int inline_depth = t_depth < kInlineCalls ? t_depth : kInlineCalls;
  int n = static_cast<int>(std::count(t_in_call, t_in_call + inline_depth, entry));
  if (t_overflow) n += static_cast<int>(std::count(t_overflow->begin(), t_overflow->end(), entry));
  return n;
}

}  // namespace

CallScope::CallScope(EntryBase* entry) : entry_(entry) {
  if (t_depth < kInlineCalls) {
    t_in_call[t_depth] = entry;
  } else {
    if (!t_overflow) t_overflow = new std::vector<const EntryBase*>;
    t_overflow->push_back(entry);
  }
  ++t_depth;
}

CallScope::~CallScope() {
  --t_depth;
  if (t_depth >= kInlineCalls) {
    t_overflow->pop_back();
  } else if (t_overflow && t_depth == 0) {
    delete t_overflow;
    t_overflow = nullptr;
  }
  // The count is the last touch of a live entry: a retiring thread may free
  // it as soon as it drops (unless this thread owns it as an orphan).
  if (t_orphan_count == 0) {
    entry_->calls.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  const bool last_own = OwnCalls(entry_) == 0;
  entry_->calls.fetch_sub(1, std::memory_order_acq_rel);
  if (!last_own) return;
  auto it = std::find_if(t_orphans->begin(), t_orphans->end(),
                         [this](const std::unique_ptr<EntryBase>& o) { return o.get() == entry_; });
  if (it == t_orphans->end()) return;
  t_orphans->erase(it);
  if (--t_orphan_count == 0) {
    delete t_orphans;
    t_orphans = nullptr;
  }
}

void Retire(std::unique_ptr<EntryBase> entry) {
  const int own = OwnCalls(entry.get());
  EntryBase* raw = entry.get();
  // The calls only count down now (the entry is out of its slot); a thread
  // whose call ends touches nothing else of the entry, so the wait looks at
  // the count every millisecond rather than being woken.
  while (!platform::WaitServing([raw, own] { return raw->calls.load(std::memory_order_acquire) <= own; }, 1)) {
  }
  if (own == 0) return;
  if (!t_orphans) t_orphans = new std::vector<std::unique_ptr<EntryBase>>;
  t_orphans->push_back(std::move(entry));  // freed when this thread's call returns
  ++t_orphan_count;
}

void LogCallException(const char* what) {
  if (what) {
    LOG(ERROR) << "CallbackSlot::Call callback ended by exception: " << what;
  } else {
    LOG(ERROR) << "CallbackSlot::Call callback ended by an unknown exception";
  }
}

}  // namespace slot_detail
