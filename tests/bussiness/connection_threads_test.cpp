// The keep-alive cadence and back-off, the reconnection schedule, forced
// sign-outs and stopping while a request is blocked, with short timing
// settings.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bussiness/background_thread_util.h"
#include "bussiness/chat_message_routines.h"
#include "client_harness.h"

namespace {

using testing_support::ClientHarness;
using testing_support::LinkCall;
using testing_support::NotificationLog;
using testing_support::Scaled;

std::vector<int64_t> Gaps(const std::vector<LinkCall>& calls, const std::string& what) {
  std::vector<int64_t> times, gaps;
  for (const auto& c : calls)
    if (c.what == what) times.push_back(c.at_ms);
  for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  return gaps;
}

// Each gap is the pause plus the attempt itself, which under a loaded
// machine (store writes of the failure count, a descheduled thread) can take
// a while: every gap is at least its pause, and most gaps stay near it (a
// burst of load stretches a few of them, a wrong pause stretches all).
void ExpectNear(const std::vector<int64_t>& gaps, const std::vector<int64_t>& expected) {
  ASSERT_GE(gaps.size(), expected.size());
  size_t stretched = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_GE(gaps[i], expected[i] - 5) << "gap " << i;
    if (gaps[i] >= expected[i] * 2 + Scaled(500)) ++stretched;
  }
  EXPECT_LE(stretched, expected.size() / 2) << "most gaps are far above their pauses";
}

void SignIn(ClientHarness& c) {
  uiadaptor::LoginRsp reply;
  ASSERT_EQ(c.Login(reply), 0);
  ASSERT_EQ(c.adaptor->GetLoginConnectionStatus(), 0);
}

// The pause after an answer: the interval minus the margin when the interval
// exceeds floor + margin, else the floor (30 s gives 15, 31 gives 16, 120
// gives 105 with the defaults; here 1 s against short figures).
TEST(ClientKeepAlive, CadenceFollowsTheServersInterval) {
  struct Case {
    const char* floor;
    const char* margin;
    int64_t expected;
  };
  for (const Case& k : {Case{"100", "800", 200}, Case{"150", "900", 150}}) {
    ClientHarness c({{"CLIENT_KEEP_ALIVE_FLOOR_MS", k.floor}, {"CLIENT_KEEP_ALIVE_MARGIN_MS", k.margin}});
    c.script->interval = 1;
    SignIn(c);
    ASSERT_TRUE(c.script->WaitCount("keepalive", 3, Scaled(5000)));
    ExpectNear(Gaps(c.script->Calls(), "keepalive"), {k.expected, k.expected});
  }
}

TEST(ClientKeepAlive, FailuresBackOffDoublingThenRest) {
  {
    ClientHarness c({{"CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS", "20"},
                     {"CLIENT_KEEP_ALIVE_FLOOR_MS", "100"},
                     {"CLIENT_KEEP_ALIVE_MARGIN_MS", "800"}});
    c.script->interval = 1;
    c.script->fail_keep_alives = 3;
    SignIn(c);
    ASSERT_TRUE(c.script->WaitCount("keepalive", 5, Scaled(5000)));
    ExpectNear(Gaps(c.script->Calls(), "keepalive"), {20, 40, 80, 200});
  }
  {
    // Pauses 5, 10, 20, 40, 80: the failure after a pause above the limit
    // (40 here, 360 s by default) ends the keep-alives until the next start.
    ClientHarness c({{"CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS", "5"}, {"CLIENT_KEEP_ALIVE_BACKOFF_LIMIT_MS", "40"}});
    c.script->fail_keep_alives = 1000;
    SignIn(c);
    ASSERT_TRUE(c.script->WaitCount("keepalive", 6, Scaled(5000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(Scaled(400)));
    EXPECT_EQ(c.script->Count("keepalive"), 6);
    EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), 0);
  }
}

// An answer whose interval is 0 or below names no period: it counts as a
// failed keep-alive and backs off (a negative one never becomes years).
TEST(ClientKeepAlive, IntervalOfZeroOrBelowIsAFailure) {
  for (int interval : {0, -5}) {
    ClientHarness c({{"CLIENT_KEEP_ALIVE_BACKOFF_FIRST_MS", "20"},
                     {"CLIENT_KEEP_ALIVE_FLOOR_MS", "2000"},
                     {"CLIENT_KEEP_ALIVE_MARGIN_MS", "2000"}});
    c.script->interval = interval;
    SignIn(c);
    ASSERT_TRUE(c.script->WaitCount("keepalive", 4, Scaled(5000))) << interval;
    ExpectNear(Gaps(c.script->Calls(), "keepalive"), {20, 40, 80});
  }
}

// Callers that find the client offline at the same moment move it to
// reconnecting once and wake the reconnect thread once: its first pause runs
// out whole instead of being cut short by a second wake-up. The first attempt
// is held until every caller has returned (a caller arriving during the pause
// may rightly cut it short: it asks for a retry now).
TEST(ClientReconnect, ConcurrentWakeUpsWakeTheThreadOnce) {
  ClientHarness c(std::map<std::string, std::string>{{"CLIENT_RECONNECT_STEP_MS", "400"}});
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));  // the next one is 15 s away
  {
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->connected = false;
    c.script->down = true;  // every reconnection is refused
    c.script->hold_connects = true;
  }
  c.adaptor->Threads()->OnConnectionClosed();  // online -> offline, nobody woken
  ASSERT_EQ(c.adaptor->GetLoginConnectionStatus(), 1);
  std::atomic<bool> go{false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      c.adaptor->Threads()->WakeUpAutoReConnect();
    });
  go.store(true);
  for (auto& t : callers) t.join();
  ASSERT_TRUE(c.script->WaitCount("reconnect", 1, Scaled(5000)));
  {
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->hold_connects = false;
    c.script->changed.notify_all();
  }
  ASSERT_TRUE(c.script->WaitCount("reconnect", 2, Scaled(5000)));
  const auto gaps = Gaps(c.script->Calls(), "reconnect");
  EXPECT_GE(gaps.at(0), 395);
  EXPECT_EQ(NotificationLog::Statuses(), (std::vector<int>{0, 1, 2}));
}

TEST(ClientReconnect, DropGivesReconnectingThenOnlineWithAReSignIn) {
  ClientHarness c({{"CLIENT_KEEP_ALIVE_FLOOR_MS", "50"}, {"CLIENT_KEEP_ALIVE_MARGIN_MS", "950"}});
  c.script->interval = 1;
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  {
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->connected = false;  // the server closed the link
  }
  ASSERT_TRUE(NotificationLog::WaitStatuses({0, 2, 0}, Scaled(5000)));
  EXPECT_EQ(c.script->Count("relogin"), 1);
  EXPECT_EQ(c.script->Count("reconnect"), 1);
  // Keep-alives resume on the new link.
  const int before = c.script->Count("keepalive");
  EXPECT_TRUE(c.script->WaitCount("keepalive", before + 2, Scaled(3000)));
}

TEST(ClientReconnect, SilenceGivesOfflineReconnectingOnline) {
  ClientHarness c({{"CLIENT_KEEP_ALIVE_FLOOR_MS", "50"}, {"CLIENT_KEEP_ALIVE_MARGIN_MS", "950"}});
  c.script->interval = 1;
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  {
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->silent = true;
  }
  ASSERT_TRUE(NotificationLog::WaitStatuses({0, 1, 2, 0}, Scaled(5000)));
  EXPECT_EQ(c.script->Count("relogin"), 1);
}

// With steps of 20 ms, 3 steps and a 150 ms limit: five attempts each
// followed by one step, then pauses of 40, 80 and 160 ms; the 160 ms pause is
// above the limit, so when it runs out the client is offline (62 one-second
// pauses and 2 ... 512 s with the defaults).
TEST(ClientReconnect, ScheduleRunsOutIntoOffline) {
  ClientHarness c({{"CLIENT_RECONNECT_STEP_MS", "20"},
                   {"CLIENT_RECONNECT_STEP_COUNT", "3"},
                   {"CLIENT_RECONNECT_BACKOFF_LIMIT_MS", "150"},
                   {"CLIENT_KEEP_ALIVE_FLOOR_MS", "50"},
                   {"CLIENT_KEEP_ALIVE_MARGIN_MS", "950"}});
  c.script->interval = 1;
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  {
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->down = true;
    c.script->connected = false;
  }
  ASSERT_TRUE(NotificationLog::WaitStatuses({0, 2, 1}, Scaled(8000)));
  EXPECT_EQ(c.script->Count("reconnect"), 8);
  ExpectNear(Gaps(c.script->Calls(), "reconnect"), {20, 20, 20, 20, 20, 40, 80});
}

TEST(ClientReconnect, RefusedReSignInSignsOutForGood) {
  ClientHarness c({{"CLIENT_KEEP_ALIVE_FLOOR_MS", "50"}, {"CLIENT_KEEP_ALIVE_MARGIN_MS", "950"}});
  c.script->interval = 1;
  c.script->relogin_rcode = -2003;
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  {
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->connected = false;
  }
  ASSERT_TRUE(NotificationLog::WaitType(uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY, 1, Scaled(5000)));
  EXPECT_TRUE(NotificationLog::WaitStatuses({0, 2, 3}, Scaled(3000)));
  for (const auto& n : NotificationLog::All()) {
    if (n->GetType() != uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY) continue;
    const auto& list = static_cast<uiadaptor::UserStatusChangeNotification&>(*n).user_status_list;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uid, 1001);
    EXPECT_EQ(list[0].status, 0);
    EXPECT_EQ(list[0].reason, -2003);
  }
  const int connects = c.script->Count("reconnect");
  std::this_thread::sleep_for(std::chrono::milliseconds(Scaled(300)));
  EXPECT_EQ(c.script->Count("reconnect"), connects);
  EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), 3);
}

TEST(ClientReconnect, PushedSignOutOfTheOwnAccountClosesTheLink) {
  ClientHarness c;
  SignIn(c);
  auto other = std::make_shared<uiadaptor::UserStatusChangeNotification>();
  other->user_status_list.push_back({2002, 0, 0, 1});  // another user: nothing
  c.adaptor->Routines()->ProcessMessageDataNotificationCallback(other);
  auto own = std::make_shared<uiadaptor::UserStatusChangeNotification>();
  own->user_status_list.push_back({1001, 0, 0, 1});
  c.adaptor->Routines()->ProcessMessageDataNotificationCallback(own);
  ASSERT_TRUE(NotificationLog::WaitStatuses({0, 3}, Scaled(3000)));
  ASSERT_TRUE(NotificationLog::WaitType(uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY, 1, Scaled(3000)));
  EXPECT_EQ(NotificationLog::CountType(uiadaptor::CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY), 1);
  EXPECT_FALSE(c.script->connected);
  EXPECT_EQ(c.adaptor->GetLoginConnectionStatus(), 3);
}

TEST(ClientThreads, ReleaseWhileAKeepAliveIsBlockedReturnsPromptly) {
  ClientHarness c({{"CLIENT_CRASH_REPORT_DELAY_MS", "600000"}, {"CLIENT_JOIN_LIMIT_MS", "500"}});
  c.script->block_keep_alive = true;
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  const int64_t start = testing_support::SteadyMillis();
  c.adaptor->Release();
  EXPECT_LT(testing_support::SteadyMillis() - start, Scaled(2000));
  EXPECT_FALSE(c.adaptor->IsReady());
}

TEST(ClientThreads, AThreadThatMissesTheJoinLimitIsLoggedAndWaitedFor) {
  ClientHarness c(std::map<std::string, std::string>{{"CLIENT_JOIN_LIMIT_MS", "200"}});
  c.script->stubborn_keep_alive_ms = 900;
  SignIn(c);
  ASSERT_TRUE(c.script->WaitCount("keepalive", 1, Scaled(3000)));
  const int64_t start = testing_support::SteadyMillis();
  c.adaptor->Release();
  // Release returned only once the thread had ended: nothing runs on.
  EXPECT_GE(testing_support::SteadyMillis() - start, 600);
  std::string logs;
  for (const auto& entry : std::filesystem::directory_iterator(c.home.path() + "/log")) {
    std::ifstream in(entry.path());
    logs.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(logs.find("keep_alive thread did not end within"), std::string::npos);
  EXPECT_NE(logs.find("keep_alive thread ended, release its thread context"), std::string::npos);
}

TEST(ClientThreads, PushesWaitForTheFirstSignIn) {
  ClientHarness c;
  auto device = std::make_shared<uiadaptor::AnotherDeviceStatusNotification>();
  device->user_status = {1001, 1, 1, 0};
  c.adaptor->Routines()->ProcessMessageDataNotificationCallback(device);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(NotificationLog::CountType(uiadaptor::CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY), 0);
  SignIn(c);
  EXPECT_TRUE(NotificationLog::WaitType(uiadaptor::CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY, 1, Scaled(3000)));
}

}  // namespace
