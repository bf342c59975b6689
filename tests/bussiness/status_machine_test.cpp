// The connection status, its latch, the gate of signed-in requests and the
// order of the status reports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/chat_message_routines.h"
#include "scripted_link.h"

namespace {

using bussiness::BackgroundThreadUtil;
using bussiness::ChatMessageRoutines;
using testing_support::NotificationLog;
using testing_support::Scaled;

// Routines and a thread object over a scripted link; the threads are not
// started, so nobody answers a wake-up.
struct Parts {
  explicit Parts(bool with_threads = true, int64_t wait_ms = 200) {
    NotificationLog::Clear();
    bussiness::ConnectionTimings t;
    t.check_login_wait_ms = wait_ms;
    routines = std::make_unique<ChatMessageRoutines>(nullptr, nullptr, t, testing_support::ScriptedLinks(script));
    threads = std::make_unique<BackgroundThreadUtil>(nullptr, nullptr, nullptr, routines.get(), t);
    threads->SetNotificationCallback(&NotificationLog::Callback);
    if (with_threads) routines->m_ptr_background_thread_util = threads.get();
  }
  std::shared_ptr<testing_support::LinkScript> script = std::make_shared<testing_support::LinkScript>();
  std::unique_ptr<ChatMessageRoutines> routines;
  std::unique_ptr<BackgroundThreadUtil> threads;
};

TEST(ClientStatus, ChangesAreReportedOnceAndTheSignOutLatchHolds) {
  Parts p;
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 3);
  p.routines->SetLoginConnectionStatus(0);
  p.routines->SetLoginConnectionStatus(0);  // no change, no report
  p.routines->SetLoginConnectionStatus(2);
  p.routines->SetLoginConnectionStatus(0);
  p.threads->ForceLogout();
  p.routines->SetLoginConnectionStatus(0);  // refused after the sign-out
  p.routines->SetLoginConnectionStatus(2);
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 3);
  EXPECT_EQ(NotificationLog::Statuses(), (std::vector<int>{0, 2, 0, 3}));
  EXPECT_EQ(p.routines->CheckLoginConnection(), 3);
  // A sign-in now fails at once, without touching the link.
  uiadaptor::LoginRsp reply;
  EXPECT_EQ(p.routines->SystemLogin(uiadaptor::ClientInfo(), reply, "13800000001", "digest"),
            bussiness::kLoginAfterSignOut);
  EXPECT_TRUE(p.script->Calls().empty());
}

TEST(ClientStatus, OnlineWithAClosedSocketWakesTheReconnectionAndAnswersAtOnce) {
  Parts p(true, 5000);
  p.routines->SetLoginConnectionStatus(0);
  const int64_t start = testing_support::SteadyMillis();
  EXPECT_EQ(p.routines->CheckLoginConnection(), 1);
  EXPECT_LT(testing_support::SteadyMillis() - start, Scaled(1000));  // not the 5 s wait
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 2);
  EXPECT_EQ(NotificationLog::Statuses(), (std::vector<int>{0, 2}));
}

TEST(ClientStatus, WithoutTheThreadObjectTheGateReportsOffline) {
  Parts p(false);
  p.threads->SetNotificationCallback(nullptr);
  p.routines->SetLoginConnectionStatus(0);
  EXPECT_EQ(p.routines->CheckLoginConnection(), 2);
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 1);
  EXPECT_EQ(p.routines->CheckLoginConnection(), 1);
}

TEST(ClientStatus, OfflineWaitsForTheReconnectionOrItsTimeLimit) {
  using testing_support::SteadyMillis;
  {
    // A long limit, so that a late restorer on a loaded machine still finds
    // the waiter waiting.
    Parts p(true, 20000);
    p.routines->SetLoginConnectionStatus(0);
    p.routines->SetLoginConnectionStatus(1);
    std::atomic<bool> returned{false};
    std::thread restorer([&] {
      // The waiter reports 2 just before its wait begins; the reconnection is
      // announced until the waiter took it.
      (void)NotificationLog::WaitStatuses({0, 1, 2}, Scaled(5000));
      p.routines->SetLoginConnectionStatus(0);
      while (!returned) {
        p.routines->NotifyReconnectDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const int64_t start = SteadyMillis();
    EXPECT_EQ(p.routines->CheckLoginConnection(), 0);
    returned = true;
    restorer.join();
    EXPECT_LT(SteadyMillis() - start, 10000);  // ended by the reconnection, not the limit
  }
  {
    Parts p(true, 300);
    p.routines->SetLoginConnectionStatus(0);
    p.routines->SetLoginConnectionStatus(1);
    const int64_t start = SteadyMillis();
    EXPECT_EQ(p.routines->CheckLoginConnection(), 2);  // nobody restored it
    const int64_t waited = SteadyMillis() - start;
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, Scaled(1000));
    EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 2);  // the time-out changes nothing
  }
  {
    // A cancelled wait (shut-down) returns at once.
    Parts p(true, 20000);
    p.routines->SetLoginConnectionStatus(0);
    p.routines->SetLoginConnectionStatus(1);
    std::atomic<int64_t> cancelled_at{0};
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      cancelled_at = SteadyMillis();
      p.routines->CancelConnectionWaits();
    });
    const int64_t start = SteadyMillis();
    EXPECT_EQ(p.routines->CheckLoginConnection(), 2);
    const int64_t returned_at = SteadyMillis();
    canceller.join();
    EXPECT_LT(returned_at - start, 10000);  // not the limit
    EXPECT_LT(returned_at - cancelled_at, 250);
  }
}

TEST(ClientStatus, EntryPointsFollowTheStatus) {
  Parts p;
  p.script->connected = true;
  p.threads->OnConnectionClosed();  // status 3: nothing, not even the socket
  EXPECT_TRUE(p.script->connected);
  EXPECT_TRUE(NotificationLog::Statuses().empty());

  p.routines->SetLoginConnectionStatus(0);
  p.threads->WakeUpAutoReConnect();  // online: nothing
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 0);
  p.threads->OnConnectionClosed();
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 1);
  EXPECT_FALSE(p.script->connected);
  p.threads->WakeUpAutoReConnect();
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 2);
  p.threads->OnConnectionClosed();
  EXPECT_EQ(p.routines->GetLoginConnectionStatus(), 1);
  p.threads->ForceLogout();
  EXPECT_EQ(NotificationLog::Statuses(), (std::vector<int>{0, 1, 2, 1, 3}));
}

// A signed-in request whose link closed under it: online with the link down
// becomes reconnecting at once (never the reconnect wait); a link already
// back, or any other status, is left alone.
TEST(ClientStatus, RequestThatLostItsLinkMovesOnlineToReconnectingWithoutWaiting) {
  struct Case {
    const char* name;
    int status;
    bool connected;
    bool threads;
    int expected;
    std::vector<int> reports;
  } cases[] = {
      {"online, link down", 0, false, true, 2, {0, 2}},
      {"online, link back", 0, true, true, 0, {0}},
      {"reconnecting", 2, false, true, 2, {0, 2}},
      {"offline", 1, false, true, 1, {0, 1}},
      {"online without threads (nothing reported)", 0, false, false, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts p(c.threads, 5000);
    p.script->connected = c.connected;
    p.routines->SetLoginConnectionStatus(0);
    p.routines->SetLoginConnectionStatus(c.status);
    const int64_t start = testing_support::SteadyMillis();
    p.routines->OnRequestLinkLost();
    EXPECT_LT(testing_support::SteadyMillis() - start, Scaled(1000));  // not the 5 s wait
    EXPECT_EQ(p.routines->GetLoginConnectionStatus(), c.expected);
    EXPECT_EQ(NotificationLog::Statuses(), c.reports);
  }
  Parts out;
  out.routines->OnRequestLinkLost();  // signed out: nothing
  EXPECT_EQ(out.routines->GetLoginConnectionStatus(), 3);
  EXPECT_TRUE(NotificationLog::Statuses().empty());
}

// Many threads changing the status at once: every report is a change from the
// one before it, and the last report is the final status.
TEST(ClientStatus, ConcurrentChangesAreReportedInTheirOrder) {
  Parts p;
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&, w] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 400; ++i) p.routines->SetLoginConnectionStatus((w + i) % 3);
    });
  }
  go = true;
  for (auto& t : workers) t.join();
  const std::vector<int> reports = NotificationLog::Statuses();
  ASSERT_FALSE(reports.empty());
  for (size_t i = 1; i < reports.size(); ++i) ASSERT_NE(reports[i], reports[i - 1]) << "at " << i;
  EXPECT_EQ(reports.back(), p.routines->GetLoginConnectionStatus());
}

}  // namespace
