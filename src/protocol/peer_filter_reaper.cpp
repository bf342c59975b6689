/*
 * Deletes filters on a worker thread when their last reference goes on an I/O thread. The deleter
 * queues such a filter through Add, Loop takes it out and destroys it, and Stop and Drain wait for
 * flags that Loop sets. The queue and the flags change under one mutex, and one condition variable
 * announces their changes.
 */
#include "protocol/peer_filter_reaper.h"

#include <chrono>

#include "common/log_manager.h"
#include "platform/crash/alt_stack.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/chat_msg_session.h"

namespace util {

// thread_ is the last member declared, so the mutex, queue and flags exist before Loop starts to
// use them.
PeerFilterReaper::PeerFilterReaper() : thread_([this] { Loop(); }) {}

PeerFilterReaper::~PeerFilterReaper() { Stop(std::chrono::seconds(10)); }

void PeerFilterDeleter::operator()(ChatMsgFilter* filter) const {
  if (!filter) return;
  // Without the reaper the listener is gone, and with it the I/O thread's
  // work: the filter is destroyed in place.
  if (auto alive = reaper.lock()) {
    // Add refuses once the reaper is stopping; the filter then falls through to the release in
    // place and is not leaked.
    if (on_io_thread && on_io_thread() && alive->Add(filter, session)) return;
  }
  PeerFilterReaper::Destroy(filter, session);
}

void PeerFilterReaper::Destroy(ChatMsgFilter* filter, const std::weak_ptr<ChatMsgSession>& session) {
  if (auto alive = session.lock()) alive->SetCloseListener(nullptr);
  delete filter;
}

bool PeerFilterReaper::Add(ChatMsgFilter* filter, std::weak_ptr<ChatMsgSession> session) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    queue_.emplace_back(filter, std::move(session));
  }
  cond_.notify_all();
  return true;
}

void PeerFilterReaper::Loop() {
  (void)platform::InstallAltSignalStack();  // a crash here is reported too
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cond_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    while (!queue_.empty()) {
      auto next = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      // Unlocked so that Add does not wait for a destruction to end; meanwhile busy_ keeps Drain
      // from taking the empty queue for finished work.
      lock.unlock();
      try {
        Destroy(next.first, next.second);
      } catch (const std::exception& e) {
        WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", "util::PeerFilterReaper::Loop", e.what());
      }
      lock.lock();
      busy_ = false;
      cond_.notify_all();
    }
    if (stopping_) break;
  }
  done_ = true;
  cond_.notify_all();
}

void PeerFilterReaper::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait_for(lock, std::chrono::seconds(10), [this] { return (queue_.empty() && !busy_) || done_; });
}

void PeerFilterReaper::Stop(std::chrono::milliseconds limit) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    cond_.notify_all();
    if (!cond_.wait_for(lock, limit, [this] { return done_; }))
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: still releasing after %lld ms, waiting on", "util::PeerFilterReaper::Stop",
                    static_cast<long long>(limit.count()));
  }
  // After the first join the thread is no longer joinable, so a repeated Stop skips this.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace util
