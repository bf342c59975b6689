/*
 * Runs calls on the caller's thread or on threads started for them, and keeps the ids of started
 * threads in two sets, tracked and untracked, under the manager's lock. A started thread runs
 * ThreadProc, which ends in OnThreadExit; that finds the manager in a process-wide registry by
 * address and serial before touching it, so a thread may outlive its manager. Shutdown posts quit
 * to the tracked threads and waits for them against one deadline. The destructor does this too,
 * then waits for the untracked threads and leaves the registry last.
 */
#include "common/delegate_manager.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <new>
#include <vector>

#include "common/log_manager.h"
#include "platform/uithread/waiting.h"

namespace {

// Every manager that is alive, with its serial. Never destroyed, so threads
// that end during process exit still find it.
struct InstanceRegistry {
  std::mutex mu;
  // A later manager can be built at the same address, so the serial stored here decides whether
  // the one found is the one that started the thread.
  std::map<CDelegateManager*, uint64_t> alive;  // guarded by mu
};

InstanceRegistry& Registry() {
  static InstanceRegistry* r = new InstanceRegistry;
  return *r;
}

uint64_t NextSerial() {
  // Starts at 1, so the serial 0 of a default StartRecord matches no manager.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

CDelegateManager::CDelegateManager() : serial_(NextSerial()) { RegisterInstance(); }

CDelegateManager::~CDelegateManager() {
  bool any_tracked;
  int timeout_ms;
  std::set<platform::ThreadId> untracked;
  {
    std::lock_guard<std::mutex> lock(mu_);
    any_tracked = !tracked_.empty();
    timeout_ms = shutdown_timeout_ms_;
  }
  int left = any_tracked ? Shutdown(timeout_ms) : 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A copy, because threads that end during the wait still erase themselves from untracked_.
    untracked = untracked_;
  }
  // This wait gets a limit of its own, so the destructor can block for about twice timeout_ms.
  left += WaitAll(std::move(untracked), timeout_ms, "untracked");
  UnregisterInstance();  // from here on, finishing threads leave this object alone
  if (left > 0)
    WriteLevelLog(LOG_LEVEL_WARNING, "CDelegateManager::~CDelegateManager %d thread(s) still running", left);
}

int CDelegateManager::Invoke(const CDelegate& call, int argument, bool on_own_thread,
                             platform::ThreadId* thread_id, bool track,
                             const CCompletionDelegate& completion) {
  // An object without a function is refused, as is an empty call: nothing
  // ever calls a null function.
  if (!call.function) return -1;
  if (completion.object && !completion.function) return -1;
  if (!on_own_thread) {
    if (thread_id) *thread_id = 0;
    // An exception from a call made here reaches Invoke's caller, while one on a started thread is
    // caught in ThreadProc.
    return call.function(call.object, argument);
  }
  // The thread gets its own copy of this record, but the objects behind the pointers are not
  // copied: call.object and completion.object must live until the thread is done with them.
  const StartRecord record{call, argument, completion, this, serial_};
  platform::ThreadId id = 0;
  {
    // Held while the thread starts, so a very short call cannot end (and
    // remove itself) before it is recorded.
    std::lock_guard<std::mutex> lock(mu_);
    try {
      id = platform::StartThread([record] { ThreadProc(record); });
      if (id != 0) (track ? tracked_ : untracked_).insert(id);
    } catch (const std::bad_alloc&) {
      WriteLevelLog(LOG_LEVEL_ERROR, "CDelegateManager::Invoke no memory to start a thread");
      // With id set, the thread is already running and only its recording failed, so the start
      // still counts as done.
      if (id == 0) return -3;
    }
  }
  if (id == 0) return -4;
  if (thread_id) *thread_id = id;
  return 0;
}

void CDelegateManager::ThreadProc(const StartRecord& record) {
  // Exceptions stop here so that OnThreadExit runs however the call ends; a call that throws gets
  // no completion.
  try {
    if (record.call.function) {
      const int result = record.call.function(record.call.object, record.argument);
      if (record.completion.function) record.completion.function(record.completion.object, result);
    }
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "CDelegateManager::ThreadProc call ended by exception: %s", e.what());
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "CDelegateManager::ThreadProc call ended by an unknown exception");
  }
  OnThreadExit(record.manager, record.manager_serial, platform::CurrentThreadId());
}

void CDelegateManager::OnThreadExit(CDelegateManager* manager, uint64_t serial, platform::ThreadId id) {
  InstanceRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mu);  // held across the removal: registry, then instance
  auto it = r.alive.find(manager);
  // The destructor needs r.mu to unregister, so the manager cannot go away between this check and
  // the end of RemoveThread.
  if (it != r.alive.end() && it->second == serial) manager->RemoveThread(id);
}

void CDelegateManager::AddThread(platform::ThreadId id) {
  if (!platform::IsThreadAlive(id)) return;  // ended, or not a client thread
  std::lock_guard<std::mutex> lock(mu_);
  // Moves a thread that was started untracked over to the tracked ones, so Shutdown will post quit
  // to it as well.
  untracked_.erase(id);
  tracked_.insert(id);
}

void CDelegateManager::RemoveThread(platform::ThreadId id) {
  std::lock_guard<std::mutex> lock(mu_);
  tracked_.erase(id);
  untracked_.erase(id);
}

bool CDelegateManager::IsTracked(platform::ThreadId id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return tracked_.count(id) != 0;
}

void CDelegateManager::SetShutdownTimeout(int timeout_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  shutdown_timeout_ms_ = timeout_ms;
}

int CDelegateManager::Shutdown() {
  int timeout_ms;
  {
    std::lock_guard<std::mutex> lock(mu_);
    timeout_ms = shutdown_timeout_ms_;
  }
  return Shutdown(timeout_ms);
}

int CDelegateManager::Shutdown(int timeout_ms) {
  return WaitAll(PostQuitToTracked(), timeout_ms, "tracked");
}

int CDelegateManager::ShutdownServing(int timeout_ms) {
  return WaitAll(PostQuitToTracked(), timeout_ms, "tracked", true);
}

// Hands back a copy of the ids so that the wait runs without mu_: an ending thread takes mu_ in
// RemoveThread, and holding it through the wait would keep that thread from finishing.
std::set<platform::ThreadId> CDelegateManager::PostQuitToTracked() {
  const platform::ThreadId self = platform::CurrentThreadId();
  std::set<platform::ThreadId> targets;
  std::lock_guard<std::mutex> lock(mu_);
  tracked_.erase(self);  // the caller's own entry goes without a wait
  for (auto it = tracked_.begin(); it != tracked_.end();) {
    if (platform::PostQuitToThread(*it)) {
      targets.insert(*it);
      ++it;
    } else {
      it = tracked_.erase(it);  // already ended
    }
  }
  return targets;
}

// Waits for the threads one after another against a single deadline. With a limit of 10000 ms and
// a first thread that takes 4000, the second gets at most 6000; once the time is used up, the
// others get 0 ms. A negative limit counts as 0.
int CDelegateManager::WaitAll(std::set<platform::ThreadId> ids, int timeout_ms, const char* what, bool serving) {
  using Clock = std::chrono::steady_clock;
  const platform::ThreadId self = platform::CurrentThreadId();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::vector<platform::ThreadId> running;
  for (platform::ThreadId id : ids) {
    // The untracked set can hold the calling thread, when a call destroys its own manager; a
    // thread cannot wait for its own end, and it is not counted as running.
    if (id == self) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int wait_ms = left > 0 ? static_cast<int>(left) : 0;
    if (serving ? platform::JoinServing(id, wait_ms) : platform::WaitThread(id, wait_ms)) {
      // Often a second removal, which does nothing; it matters for threads recorded by AddThread
      // that do not run ThreadProc.
      RemoveThread(id);
    } else {
      running.push_back(id);
    }
  }
  for (platform::ThreadId id : running)
    WriteLevelLog(LOG_LEVEL_WARNING, "CDelegateManager::Shutdown %s thread %u still running after %d ms", what,
                  id, timeout_ms);
  return static_cast<int>(running.size());
}

void CDelegateManager::RegisterInstance() {
  InstanceRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.alive[this] = serial_;
}

void CDelegateManager::UnregisterInstance() {
  InstanceRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.alive.erase(this);
}
