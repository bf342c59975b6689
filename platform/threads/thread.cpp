#include "platform/threads/thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/crash/alt_stack.h"
#include "platform/threads/message_queue.h"

namespace platform {
namespace detail {

struct ThreadRecord {
  explicit ThreadRecord(ThreadId i) : id(i) {}
  const ThreadId id;
  MessageQueue queue;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;                      // guarded by mu
  std::atomic<bool> ended{false};         // `done`, readable without mu
  std::vector<MessageQueue*> watchers;    // guarded by mu: queues woken at the end
};

}  // namespace detail

namespace {

using detail::ThreadRecord;

class Registry {
 public:
  // Never destroyed: threads that end during process exit still find it.
  static Registry& Get() {
    static Registry* r = new Registry;
    return *r;
  }

  std::shared_ptr<ThreadRecord> Create() {
    std::lock_guard<std::mutex> lock(mu_);
    if (next_id_ > UINT32_MAX) return nullptr;  // ids are never reused
    auto rec = std::make_shared<ThreadRecord>(static_cast<ThreadId>(next_id_++));
    live_.emplace(rec->id, rec);
    return rec;
  }

  std::shared_ptr<ThreadRecord> Find(ThreadId id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second;
  }

  // Posts under the registry's lock (lock order: registry, then queue), which
  // spares the hot path a reference count; a refused message stays in `message`.
  bool Post(ThreadId id, Message& message, bool urgent) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = live_.find(id);
    return it != live_.end() && it->second->queue.TryPost(message, urgent);
  }

  // Closes the queue, forgets the id, then sets the completion event.
  void Finish(const std::shared_ptr<ThreadRecord>& rec) {
    rec->queue.Close();
    {
      std::lock_guard<std::mutex> lock(mu_);
      live_.erase(rec->id);
    }
    {
      // Lock order: the record, then a watcher's queue (Wake).
      std::lock_guard<std::mutex> lock(rec->mu);
      rec->done = true;
      rec->ended.store(true, std::memory_order_release);
      for (MessageQueue* q : rec->watchers) q->Wake();
    }
    rec->cv.notify_all();
  }

  int Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(live_.size());
  }

 private:
  std::mutex mu_;
  uint64_t next_id_ = 1;  // guarded by mu_
  std::unordered_map<ThreadId, std::shared_ptr<ThreadRecord>> live_;  // guarded by mu_
};

// The calling thread's record, for the look-ups: a plain pointer, so it can
// still be read after the thread's holder below is destroyed (the main thread's
// thread-local objects go before the process's exit handlers, which may still
// ask which thread they run on; they then get none).
thread_local ThreadRecord* t_record = nullptr;

// Owns the calling thread's record. For attached threads the holder's
// destructor (thread exit) finishes the record when DetachCurrentThread was
// not called.
struct CurrentHolder {
  std::shared_ptr<ThreadRecord> rec;
  bool attached = false;
  void Set(std::shared_ptr<ThreadRecord> r) {
    rec = std::move(r);
    t_record = rec.get();
  }
  std::shared_ptr<ThreadRecord> Take() {
    t_record = nullptr;
    return std::move(rec);
  }
  ~CurrentHolder() {
    std::shared_ptr<ThreadRecord> last = Take();
    if (last && attached) Registry::Get().Finish(last);
  }
};
thread_local CurrentHolder t_current;

void RunThread(const std::shared_ptr<ThreadRecord>& rec, const std::function<void()>& body) {
  (void)InstallAltSignalStack();  // without one, a crash report may be lost, not the thread
  t_current.Set(rec);
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread %u ended by exception: %s\n", rec->id, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread %u ended by an unknown exception\n", rec->id);
  }
  (void)t_current.Take();
  Registry::Get().Finish(rec);
}

}  // namespace

ThreadId StartThread(std::function<void()> body) {
  std::shared_ptr<ThreadRecord> rec = Registry::Get().Create();
  if (!rec) return 0;
  try {
    std::thread([rec, body = std::move(body)] { RunThread(rec, body); }).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread could not be created: %s\n", e.what());
    Registry::Get().Finish(rec);
    return 0;
  }
  return rec->id;
}

ThreadId AttachCurrentThread() {
  if (t_record) return t_record->id;
  std::shared_ptr<ThreadRecord> rec = Registry::Get().Create();
  if (!rec) return 0;
  t_current.Set(rec);
  t_current.attached = true;
  return rec->id;
}

void DetachCurrentThread() {
  if (!t_record || !t_current.attached) return;
  std::shared_ptr<ThreadRecord> rec = t_current.Take();
  t_current.attached = false;
  Registry::Get().Finish(rec);
}

ThreadId CurrentThreadId() { return t_record ? t_record->id : 0; }

MessageQueue* CurrentQueue() { return t_record ? &t_record->queue : nullptr; }

bool PostThreadMessage(ThreadId id, Message message) {
  // A refused message is freed on return, after the registry's lock.
  return Registry::Get().Post(id, message, false);
}

bool detail::PostUrgentToThread(ThreadId id, Message message) {
  return Registry::Get().Post(id, message, true);
}

bool PostQuitToThread(ThreadId id, int exit_code) {
  return PostThreadMessage(id, Message(kQuitMessage, static_cast<uint64_t>(static_cast<int64_t>(exit_code))));
}

bool WakeThread(ThreadId id) {
  std::shared_ptr<ThreadRecord> rec = Registry::Get().Find(id);
  if (!rec) return false;
  rec->queue.Wake();
  return true;
}

bool IsThreadAlive(ThreadId id) { return id != 0 && Registry::Get().Find(id) != nullptr; }

bool WaitThread(ThreadId id, int timeout_ms) {
  if (id != 0 && id == CurrentThreadId()) return false;
  std::shared_ptr<ThreadRecord> rec = Registry::Get().Find(id);
  if (!rec) return true;
  std::unique_lock<std::mutex> lock(rec->mu);
  auto done = [&] { return rec->done; };
  if (timeout_ms < 0) {
    rec->cv.wait(lock, done);
    return true;
  }
  return rec->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

int LiveThreadCount() { return Registry::Get().Count(); }

ThreadEndWatch::ThreadEndWatch(ThreadId id, MessageQueue* queue)
    : rec_(Registry::Get().Find(id)), queue_(queue) {
  if (rec_ && queue_) {
    std::lock_guard<std::mutex> lock(rec_->mu);
    if (!rec_->done) {
      rec_->watchers.push_back(queue_);
      return;
    }
  }
  if (queue_ && Ended()) queue_->Wake();
}

ThreadEndWatch::~ThreadEndWatch() {
  if (!rec_ || !queue_) return;
  std::lock_guard<std::mutex> lock(rec_->mu);
  auto& w = rec_->watchers;
  auto it = std::find(w.begin(), w.end(), queue_);
  if (it != w.end()) w.erase(it);
}

bool ThreadEndWatch::Ended() const {
  return !rec_ || rec_->ended.load(std::memory_order_acquire);
}

}  // namespace platform
