// CallbackSlot<R(Args...)>: one callback that any thread may set, clear and
// call: the facade's handler slots, the recent-session list's listeners, the
// task manager's callbacks.
//
// A call copies the callable and counts itself under a small lock, then runs
// the copy without the lock. Clearing or replacing the callable returns only
// after the calls of the old one in flight have returned, so an owner that
// clears its slot may be freed right after; a clear from inside the slot's own
// call waits for the other threads' calls only. The wait is the waiting form
// (platform/uithread/waiting.h): on the UI thread it serves the hand-overs of
// those calls meanwhile. Nobody may hold, across a Set, Clear or Call, a lock
// that a call in flight takes.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace slot_detail {

// One installed callable's record; its count of calls in flight.
struct EntryBase {
  virtual ~EntryBase() = default;
  std::atomic<int> calls{0};
};

// Marks one call (already counted) on the calling thread for its length.
class CallScope {
 public:
  explicit CallScope(EntryBase* entry);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  EntryBase* const entry_;
};

// Waits until only the calling thread's own calls of `entry` are in flight,
// then frees it, at once or, when the thread is inside one of those calls,
// when its last one returns.
void Retire(std::unique_ptr<EntryBase> entry);

void LogCallException(const char* what);

}  // namespace slot_detail

// What a call gives: the callable's result, or the type's default when none
// ran or the callable threw (logged); ran says whether a callable was called.
template <class R>
struct SlotResult {
  R value{};
  bool ran = false;
};
template <>
struct SlotResult<void> {
  bool ran = false;
};

template <class Signature>
class CallbackSlot;

template <class R, class... Args>
class CallbackSlot<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  CallbackSlot() = default;
  // Clears, waiting for the calls in flight.
  ~CallbackSlot() { Clear(); }
  CallbackSlot(const CallbackSlot&) = delete;
  CallbackSlot& operator=(const CallbackSlot&) = delete;

  // Installs `function` (an empty one clears); blocks until the calls of the
  // callable it replaces have returned.
  void Set(Function function) {
    std::unique_ptr<Entry> fresh;
    if (function) fresh = std::make_unique<Entry>(std::move(function));
    Replace(std::move(fresh));
  }
  // Removes the callable; blocks until its calls in flight have returned.
  void Clear() { Replace(nullptr); }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mu_);
    return entry_ != nullptr;
  }

  // Calls the installed callable on the calling thread.
  template <class... A>
  SlotResult<R> Call(A&&... args) const {
    Entry* entry;
    {
      std::lock_guard<std::mutex> lock(mu_);
      entry = entry_.get();
      if (!entry) return SlotResult<R>();
      entry->calls.fetch_add(1, std::memory_order_relaxed);
    }
    slot_detail::CallScope scope(entry);
    SlotResult<R> result;
    result.ran = true;
    try {
      Function copy = entry->function;
      if constexpr (std::is_void_v<R>) {
        copy(std::forward<A>(args)...);
      } else {
        result.value = copy(std::forward<A>(args)...);
      }
    } catch (const std::exception& e) {
      slot_detail::LogCallException(e.what());
    } catch (...) {
      slot_detail::LogCallException(nullptr);
    }
    return result;
  }

 private:
  struct Entry : slot_detail::EntryBase {
    explicit Entry(Function f) : function(std::move(f)) {}
    // On a cache line of its own: every call reads it while the count beside
    // the record's start changes with every call.
    alignas(64) const Function function;
  };

  void Replace(std::unique_ptr<Entry> fresh) {
    std::unique_ptr<Entry> old;
    {
      std::lock_guard<std::mutex> lock(mu_);
      old = std::move(entry_);
      entry_ = std::move(fresh);
    }
    if (old) slot_detail::Retire(std::move(old));
  }

  mutable std::mutex mu_;
  std::unique_ptr<Entry> entry_;  // guarded by mu_
};
