// Releases the filters of accepted peer links on a thread of its own. A link
// closes on the I/O thread inside its session's close, with the session mutex
// held; destroying the filter there would close the session again under that
// mutex. Every peer filter is made with Deleter(), which hands the last
// reference's object here whenever it is released on an I/O thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace util {

class ChatMsgFilter;

class PeerFilterReaper : public std::enable_shared_from_this<PeerFilterReaper> {
 public:
  PeerFilterReaper();
  // Stop: releases what is queued, then joins (waiting at most the limit
  // before the join, with a WARNING).
  ~PeerFilterReaper();
  PeerFilterReaper(const PeerFilterReaper&) = delete;
  PeerFilterReaper& operator=(const PeerFilterReaper&) = delete;

  // The deleter for a peer filter. `on_io_thread` tells whether the caller
  // runs on the filter's I/O thread; there the object goes to the reaper (or,
  // once the reaper is gone, is destroyed in place), elsewhere it is destroyed
  // at once. Before destruction the session forgets its close listener.
  static std::function<void(ChatMsgFilter*)> Deleter(std::weak_ptr<PeerFilterReaper> reaper,
                                                     std::function<bool()> on_io_thread);

  // Ends the thread after the queue is empty. Idempotent.
  void Stop(std::chrono::milliseconds limit);
  // Waits until everything queued so far is released (tests).
  void Drain();

  static void Destroy(ChatMsgFilter* filter);

 private:
  bool Add(ChatMsgFilter* filter);  // false once stopping
  void Loop();

  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<ChatMsgFilter*> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace util
