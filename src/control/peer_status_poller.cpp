#include "control/peer_status_poller.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "facade/ov_messages.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"

namespace orv::winclient::ui::ctrl {

namespace {
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

CPeerStatusPoller::CPeerStatusPoller(PeerPollTiming timing, Ask ask_cache, Ask ask_server, Show show)
    : timing_(timing), ask_cache_(std::move(ask_cache)), ask_server_(std::move(ask_server)), show_(std::move(show)) {
  if (timing_.tick_ms <= 0) timing_.tick_ms = 200;
  if (timing_.period_ms <= 0) timing_.period_ms = 30000;
}

void CPeerStatusPoller::OnMessage(uint32_t code, int64_t lparam) {
  if (code == IM_SET_STATUS_POLL_PERIOD) {
    // The period divides the counter: a period of 0 or less would divide by zero.
    if (lparam <= 0) {
      LOG(WARNING) << "CPeerStatusPoller: poll period " << lparam << " ignored; it stays " << timing_.period_ms
                   << " ms";
      return;
    }
    timing_.period_ms = static_cast<int>(std::min<int64_t>(lparam, INT32_MAX));
    counter_ = 0;
    last_poll_ms_ = 0;
    polled_ = false;
  } else if (code == IM_REFRESH_PEER_STATUS) {
    if (lparam != 0) {
      counter_ = 0;
      return;
    }
    int status = 0, device = 0;
    if (!ask_cache_ || !ask_cache_(status, device) || status == 2 || status == 3) counter_ = 0;
  }
}

void CPeerStatusPoller::OnTick(int64_t now_ms) {
  if (counter_ % timing_.period_ms == 0 && (!polled_ || now_ms - last_poll_ms_ >= timing_.min_gap_ms)) {
    int status = 0, device = 0;
    if (ask_server_ && ask_server_(status, device) && (status != last_status_ || device != last_device_)) {
      if (show_) show_(status, device);
      last_status_ = status;
      last_device_ = device;
    }
    last_poll_ms_ = now_ms;
    polled_ = true;
  }
  counter_ += timing_.tick_ms;
}

void CPeerStatusPoller::Run() {
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (!queue) {
    LOG(ERROR) << "CPeerStatusPoller: the thread has no queue";
    return;
  }
  int64_t next_tick = NowMs();
  for (;;) {
    const int64_t now = NowMs();
    if (now >= next_tick) {
      OnTick(now);
      next_tick = now + timing_.tick_ms;
      continue;
    }
    platform::Message message;
    const auto got = queue->Get(&message, static_cast<int>(next_tick - now));
    if (got == platform::MessageQueue::GetResult::kQuit || got == platform::MessageQueue::GetResult::kClosed) return;
    if (got == platform::MessageQueue::GetResult::kMessage) OnMessage(message.code, message.lparam);
  }
}

}  // namespace orv::winclient::ui::ctrl
