#include "platform/threads/message_queue.h"

#include <utility>

namespace platform {

MessageQueue::~MessageQueue() { Close(); }

bool MessageQueue::TryPush(Message& message, bool urgent) {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) return false;  // message left to the caller
  std::deque<Message>& lane = urgent ? urgent_ : posted_;
  // A waiter sleeps only while the lane it waits for is empty, so the post
  // that fills the lane wakes it, and posts after that find it woken already.
  const bool wake = waiters_ > 0 && lane.empty();
  lane.push_back(std::move(message));
  if (urgent) urgent_count_.store(urgent_.size(), std::memory_order_release);
  WakeHook hook = wake_hook_;
  lock.unlock();
  if (wake) cv_.notify_all();
  if (hook) (*hook)();
  return true;
}

// A refused message is freed when the by-value argument goes, after the lock.
bool MessageQueue::Post(Message message) { return TryPush(message, false); }

bool MessageQueue::PostUrgent(Message message) { return TryPush(message, true); }

bool MessageQueue::PostQuit(int exit_code) {
  return Post(Message(kQuitMessage, static_cast<uint64_t>(static_cast<int64_t>(exit_code))));
}

MessageQueue::GetResult MessageQueue::Take(Message* out, int timeout_ms) {
  std::lock_guard<std::mutex> reader(read_mu_);
  if (urgent_count_.load(std::memory_order_acquire) == 0 && !ready_.empty()) {
    *out = std::move(ready_.front());  // *out is the caller's fresh message
    ready_.pop_front();
    return GetResult::kMessage;
  }
  std::unique_lock<std::mutex> lock(mu_);
  auto ready = [this] { return closed_ || !urgent_.empty() || !posted_.empty() || !ready_.empty(); };
  if (!ready() && timeout_ms != 0) WaitLocked(lock, ready, timeout_ms);
  std::deque<Message>* lane = &urgent_;
  if (urgent_.empty()) {
    if (ready_.empty()) ready_.swap(posted_);
    lane = &ready_;
  }
  if (lane->empty()) return closed_ ? GetResult::kClosed : GetResult::kTimeout;
  *out = std::move(lane->front());
  lane->pop_front();
  urgent_count_.store(urgent_.size(), std::memory_order_release);
  return GetResult::kMessage;
}

MessageQueue::GetResult MessageQueue::Get(Message* out, int timeout_ms) {
  Message taken;
  const GetResult r = Take(&taken, timeout_ms);
  if (r != GetResult::kMessage) return r;
  const bool quit = taken.code == kQuitMessage;
  *out = std::move(taken);  // frees what *out held, outside the locks
  return quit ? GetResult::kQuit : GetResult::kMessage;
}

bool MessageQueue::Peek(Message* out, bool remove) {
  if (remove) {
    Message taken;
    if (Take(&taken, 0) != GetResult::kMessage) return false;
    *out = std::move(taken);
    return true;
  }
  std::lock_guard<std::mutex> reader(read_mu_);
  std::lock_guard<std::mutex> lock(mu_);
  const std::deque<Message>& lane = !urgent_.empty() ? urgent_ : !ready_.empty() ? ready_ : posted_;
  if (lane.empty()) return false;
  out->code = lane.front().code;
  out->wparam = lane.front().wparam;
  out->lparam = lane.front().lparam;
  return true;
}

void MessageQueue::Close() {
  std::deque<Message> dropped_posted, dropped_urgent, dropped_ready;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    dropped_posted.swap(posted_);
    dropped_urgent.swap(urgent_);
    urgent_count_.store(0, std::memory_order_release);
  }
  cv_.notify_all();  // a reader waiting while it holds read_mu_ lets go of it now
  {
    std::lock_guard<std::mutex> reader(read_mu_);
    dropped_ready.swap(ready_);
  }
  // The dropped messages (and their payloads) are freed here, unlocked.
}

bool MessageQueue::IsClosed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

void MessageQueue::Wake() {
  WakeHook hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hook = wake_hook_;
  }
  cv_.notify_all();
  if (hook) (*hook)();
}

void MessageQueue::SetWakeHook(std::function<void()> hook) {
  WakeHook fresh = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  wake_hook_.swap(fresh);  // the old hook goes with `fresh`, after the lock
}

namespace {
// Moves the matching messages of `lane` to the end of `taken`, keeping the others in order.
void Filter(std::deque<Message>& lane, const std::function<bool(const Message&)>& pred,
            std::deque<Message>& taken) {
  std::deque<Message> kept;
  for (Message& m : lane) (pred(m) ? taken : kept).push_back(std::move(m));
  lane.swap(kept);
}
}  // namespace

size_t MessageQueue::RemoveIf(const std::function<bool(const Message&)>& pred) {
  std::deque<Message> taken;
  {
    std::lock_guard<std::mutex> reader(read_mu_);
    std::lock_guard<std::mutex> lock(mu_);
    Filter(urgent_, pred, taken);
    urgent_count_.store(urgent_.size(), std::memory_order_release);
    Filter(ready_, pred, taken);
    Filter(posted_, pred, taken);
  }
  return taken.size();  // the taken messages are freed here, unlocked
}

size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> reader(read_mu_);
  std::lock_guard<std::mutex> lock(mu_);
  return urgent_.size() + ready_.size() + posted_.size();
}

}  // namespace platform
