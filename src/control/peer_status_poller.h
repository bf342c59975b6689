// CPeerStatusPoller: the presence poller of a one-to-one chat window. It
// runs on its own thread and wakes every tick; it asks the server for the
// peer's status once per period and never twice within the minimum gap,
// and at the next tick after an activation of the window or after a
// message from a peer whose cached status is offline or away. It shows a
// status only when it differs from the last one shown.
//
// In: thread messages (IM_SET_STATUS_POLL_PERIOD with the period in lParam,
// IM_REFRESH_PEER_STATUS with 1 for an activation, 0 for a message); out:
// the callbacks, called on the poller's thread. Run ends with the quit
// message (the window's runner posts it at the close).
#pragma once

#include <cstdint>
#include <functional>

namespace orv::winclient::ui::ctrl {

struct PeerPollTiming {
  int tick_ms = 200;
  int period_ms = 30000;
  int min_gap_ms = 1000;
};

class CPeerStatusPoller {
 public:
  // A status pair (status, device); false when it could not be read.
  using Ask = std::function<bool(int& status, int& device)>;
  using Show = std::function<void(int status, int device)>;

  CPeerStatusPoller(PeerPollTiming timing, Ask ask_cache, Ask ask_server, Show show);

  // The loop on the calling thread's queue; returns at the quit message.
  void Run();

  // What the loop does per message and per tick (public for tests).
  void OnMessage(uint32_t code, int64_t lparam);
  void OnTick(int64_t now_ms);
  int64_t counter() const { return counter_; }
  int period() const { return timing_.period_ms; }

 private:
  PeerPollTiming timing_;
  Ask ask_cache_, ask_server_;
  Show show_;
  int64_t counter_ = 0;
  int64_t last_poll_ms_ = 0;
  bool polled_ = false;
  int last_status_ = 4, last_device_ = 3;  // a pair the facade never reports
};

}  // namespace orv::winclient::ui::ctrl
