// CDelegateManager: runs a call at once on the caller's thread or on a thread
// of its own, started for that one call, and records the threads it started
// so that their owner can stop them all and wait for them at shut-down.
//
// A recorded ("tracked") thread is asked to end by a quit message on its
// queue (platform::kQuitMessage); its call is expected to run a message loop
// or to end by itself. Waits at shut-down have a time limit: the owner learns
// how many threads are still running and must then not free what they use.
//
// Thread safety: every method may be called from any thread. Lock order: the
// process-wide registry lock, then a manager's own lock, never the reverse.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "platform/threads/thread.h"

// A call: an object and a function taking it and one integer argument.
struct CDelegate {
  void* object = nullptr;
  int (*function)(void* object, int argument) = nullptr;
};

// Run on the call's thread after the call, with the call's result.
struct CCompletionDelegate {
  void* object = nullptr;
  void (*function)(void* object, int result) = nullptr;
};

class CDelegateManager {
 public:
  // What a thread started by the runner is given (see ThreadProc).
  struct StartRecord {
    CDelegate call;
    int argument = 0;
    CCompletionDelegate completion;
    CDelegateManager* manager = nullptr;
    uint64_t manager_serial = 0;  // tells a manager apart from a later one at its address
  };

  // Default limit of Shutdown's wait, and of the destructor's.
  static constexpr int kDefaultShutdownTimeoutMs = 10000;

  CDelegateManager();
  // Shuts down what is still tracked and waits, with the same limit, for the
  // untracked threads it started; threads still running then are logged.
  ~CDelegateManager();
  CDelegateManager(const CDelegateManager&) = delete;
  CDelegateManager& operator=(const CDelegateManager&) = delete;

  // Result: 0 thread started; -1 empty call (no function), or a completion
  // with an object but no function; -3 no memory for the start record; -4
  // the thread could not be created; synchronous: the call's own result
  // (*thread_id set to 0, no completion run).
  int Invoke(const CDelegate& call, int argument, bool on_own_thread,
             platform::ThreadId* thread_id = nullptr, bool track = true,
             const CCompletionDelegate& completion = CCompletionDelegate());

  // Records a running thread started elsewhere (by platform::StartThread,
  // running ThreadProc or ending by itself). Ids that are not of a running
  // client thread are ignored.
  void AddThread(platform::ThreadId id);
  void RemoveThread(platform::ThreadId id);
  bool IsTracked(platform::ThreadId id) const;

  // Posts quit to every tracked thread but the calling one and waits for
  // them up to the time limit (one deadline for all). Blocks. Returns the
  // number of tracked threads still running (each logged at WARNING); their
  // entries stay, so a later Shutdown waits for them again.
  int Shutdown();
  int Shutdown(int timeout_ms);
  // As Shutdown, waiting in the waiting form (platform/uithread/waiting.h):
  // on the UI thread it serves the hand-overs of the threads it joins.
  int ShutdownServing(int timeout_ms);
  void SetShutdownTimeout(int timeout_ms);

  void RegisterInstance();
  void UnregisterInstance();

  // Run by a finishing thread: forgets the thread when the manager that
  // started it (same address and serial) is still alive.
  static void OnThreadExit(CDelegateManager* manager, uint64_t serial, platform::ThreadId id);
  // The routine of every thread the runner starts: the call, the completion
  // (when it has a function), then OnThreadExit.
  static void ThreadProc(const StartRecord& record);

  // The serial of this manager, for StartRecords built by owners themselves.
  uint64_t serial() const { return serial_; }

 private:
  int WaitAll(std::set<platform::ThreadId> ids, int timeout_ms, const char* what, bool serving = false);
  std::set<platform::ThreadId> PostQuitToTracked();

  const uint64_t serial_;
  mutable std::mutex mu_;
  std::set<platform::ThreadId> tracked_;    // guarded by mu_
  std::set<platform::ThreadId> untracked_;  // guarded by mu_: started here, not tracked
  int shutdown_timeout_ms_ = kDefaultShutdownTimeoutMs;  // guarded by mu_
};
