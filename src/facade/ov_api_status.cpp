// COvAPI's status thread: polls the statuses of the users of the signed-in
// user's companies into the contact cache and reports the changed ones
// (slot 5), and tells the server when the own user goes idle and comes back
// (slot 2).
//
// Time base: one pass every 200 ms of the steady tick; the counter adds 200
// per pass, a poll falls due when it is a multiple of the period and the idle
// check at each multiple of 1000. The thread waits for its messages until the
// next pass is due, so that messages (period changes, forced polls, stray
// ticks) never add passes; passes that fell behind during a slow poll are not
// made up.
#include <glog/logging.h>

#include <limits>
#include <utility>

#include "common/interface_trace.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "platform/clock.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"
#include "platform/uithread/last_input.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

constexpr uint64_t kPassMs = 200;
constexpr uint64_t kIdleCheckMs = 1000;
constexpr uint64_t kIdleLimitMs = 180000;

}  // namespace

int COvAPI::StatusProc(void* object, int /*argument*/) {
  static_cast<COvAPI*>(object)->UserStatusTestProc();
  return 0;
}

void COvAPI::StartStatusThread() {
  std::lock_guard<std::mutex> lock(status_start_mu_);
  const platform::ThreadId running = status_thread_.load();
  if (running != 0 && platform::IsThreadAlive(running)) {
    // A sign-in again in this process: one poller, which polls at once.
    (void)platform::PostThreadMessage(running, platform::Message(IM_THREAD_TICK, 0, FORCE_STATUS_POLL));
    return;
  }
  {
    // Shutdown closes the gate before it takes this lock to stop the threads:
    // a thread started here is either joined by it or not started at all.
    std::lock_guard<std::mutex> gate(gate_mu_);
    if (!gate_open_) return;
  }
  platform::ThreadId id = 0;
  const CDelegate call{this, &COvAPI::StatusProc};
  if (m_DelegateManager.Invoke(call, 0, true, &id, true) != 0) {
    LOG(ERROR) << "COvAPI::Login the status thread could not be started";
    return;
  }
  status_thread_.store(id);
}

void COvAPI::UserStatusTestProc() {
  CInterfaceTrace trace("COvAPI::UserStatusTestProc");
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (queue == nullptr) return;
  uint64_t period = kDefaultStatusPollPeriodMs;
  uint64_t counter = 0;
  int64_t stamp = 0;
  uint64_t due = platform::TickMillis();  // the first pass at once
  for (;;) {
    uint64_t now = platform::TickMillis();
    if (now >= due) {
      if (counter % period == 0) PollUserStatuses(&stamp);
      if (counter % kIdleCheckMs == 0) CheckOwnInput();
      counter += kPassMs;
      due += kPassMs;
      now = platform::TickMillis();
      if (due < now) due = now;  // fell behind: go on from here
      continue;
    }
    const uint64_t wait = due - now;
    platform::Message message;
    const auto got = queue->Get(&message, static_cast<int>(wait));
    if (got == platform::MessageQueue::GetResult::kQuit || got == platform::MessageQueue::GetResult::kClosed) return;
    if (got != platform::MessageQueue::GetResult::kMessage) continue;
    if (message.code == IM_SET_STATUS_POLL_PERIOD) {
      if (message.lparam <= 0 || message.lparam > std::numeric_limits<uint32_t>::max()) {
        LOG(WARNING) << "COvAPI::UserStatusTestProc poll period " << message.lparam << " refused";
        continue;
      }
      period = static_cast<uint64_t>(message.lparam);
      counter = 0;                     // the next pass polls
      due = platform::TickMillis();    // and comes at once
    } else if (message.code == IM_THREAD_TICK && message.lparam == FORCE_STATUS_POLL) {
      PollUserStatuses(&stamp);
    }
  }
}

void COvAPI::PollUserStatuses(int64_t* stamp) {
  const std::vector<int> companies = GetCompanyIdList();
  uiadaptor::GetUserStatusRsp reply;
  int result = -1;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return;
    result = adaptor->GetUserStatusFromNet(own_uid_.load(), companies, std::vector<int>(), *stamp, reply);
  }
  if (result != 0 || reply.m_rcode != 0) {
    LOG(INFO) << "COvAPI::UserStatusTestProc status poll failed: " << result << " rcode " << reply.m_rcode;
    return;
  }
  *stamp = reply.timestamp;
  std::vector<UserInfoItem> changed;
  for (const uiadaptor::UserStatusData& entry : reply.user_status_list) {
    int status = 0, device = 0;
    bool change = false;
    contact_cache_.UpdateUserStatus(entry, &status, &device, &change);
    if (!change) continue;
    UserInfoItem user;
    if (!contact_cache_.GetUserInfo(entry.uid, contact_cache_.GetUserCompanyId(entry.uid), &user)) continue;
    CheckHeadIconFiles(user.head_icon);
    changed.push_back(std::move(user));
  }
  if (!changed.empty()) (void)UserStatusListHandler.Call(changed);
}

void COvAPI::CheckOwnInput() {
  const uint64_t now = platform::TickMillis();
  const uint64_t last = platform::LastInputTick();
  const uint64_t idle = now > last ? now - last : 0;
  int report = 0;
  if (idle < kIdleLimitMs && away_.load() == 1) {
    away_.store(0);
    report = 1;  // online
  } else if (idle >= kIdleLimitMs && away_.load() == 0) {
    away_.store(1);
    report = 2;  // away
  }
  if (report == 0) return;
  {
    AdaptorUse adaptor(*this);
    if (adaptor) {
      uiadaptor::ChgClientStatusRsp reply;
      // Not checked: the flag has flipped, the server hears of the next change.
      const int result = adaptor->ReportUserStatus(own_uid_.load(), report, reply);
      LOG(INFO) << "COvAPI::UserStatusTestProc reported status " << report << ": " << result;
    }
  }
  (void)OwnStatusHandler.Call(report == 2 ? 1 : 0);
}
