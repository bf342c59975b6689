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
#include <utility>

namespace util {

class ChatMsgFilter;
class ChatMsgSession;
class PeerFilterReaper;

// The deleter of a peer filter. On the filter's I/O thread the object goes to
// the reaper (or, once the reaper is gone, is destroyed in place); elsewhere
// it is destroyed at once. First the session forgets its close listener, so
// a late completion of the session never reaches the filter once it is gone,
// whichever way the filter was stopped.
struct PeerFilterDeleter {
  std::weak_ptr<PeerFilterReaper> reaper;
  std::function<bool()> on_io_thread;
  std::weak_ptr<ChatMsgSession> session;  // set once the filter has its session
  void operator()(ChatMsgFilter* filter) const;
};

class PeerFilterReaper : public std::enable_shared_from_this<PeerFilterReaper> {
 public:
  PeerFilterReaper();
  // Stop: releases what is queued, then joins (waiting at most the limit
  // before the join, with a WARNING).
  ~PeerFilterReaper();
  PeerFilterReaper(const PeerFilterReaper&) = delete;
  PeerFilterReaper& operator=(const PeerFilterReaper&) = delete;

  // Ends the thread after the queue is empty. Idempotent.
  void Stop(std::chrono::milliseconds limit);
  // Waits until everything queued so far is released (tests).
  void Drain();

  // Queues a filter (with its session) for release; false once stopping.
  bool Add(ChatMsgFilter* filter, std::weak_ptr<ChatMsgSession> session);
  static void Destroy(ChatMsgFilter* filter, const std::weak_ptr<ChatMsgSession>& session);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::pair<ChatMsgFilter*, std::weak_ptr<ChatMsgSession>>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace util
