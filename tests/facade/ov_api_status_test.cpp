// The status thread that an accepted sign-in starts: polls of the company
// users' statuses into the contact cache and slot 5, the poll period, forced
// polls, stray ticks, failed polls, the away and back reports with slot 2,
// one thread for two sign-ins, and Shutdown while a poll or a sign-in waits
// on a silent server (real request time-outs).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "facade/ov_messages.h"
#include "platform/clock.h"
#include "platform/threads/thread.h"
#include "platform/uithread/last_input.h"
#include "signin_fixture.h"

namespace {

using facade_test::kAccount;
using protocol_test::ChatServerProcess;
using namespace std::chrono_literals;

struct PolledUser {
  int64_t uid;
  int status;
  int device;
};

class OvApiStatus : public facade_test::SignInFixture {
 protected:
  void SetUp() override {
    platform::NoteUserInput();  // not idle at the start
    StartAll(R"([{"cid":3,"short_name":"Three","is_admin":0,"oa_url":"https://oa.example/3"}])");
    api_.UserStatusListHandler.Set([this](const std::vector<UserInfoItem>& users) {
      std::vector<PolledUser> got;
      for (const UserInfoItem& u : users) got.push_back({u.uid, u.status, u.device});
      polled_.Push(got);
    });
    api_.OwnStatusHandler.Set([this](int away) { away_.Push(away); });
  }
  void SignIn() {
    std::wstring error;
    ASSERT_TRUE(api_.Login(kAccount, L"123456", error, false)) << platform::WideToUtf8(error);
  }
  // The next status poll the fixture receives (from event *from on).
  std::optional<Json::Value> NextPoll(std::chrono::milliseconds limit) {
    return server_.WaitEvent(ChatServerProcess::Received(30), limit, &from_);
  }
  static std::string StampOf(const Json::Value& poll) {
    const Json::Value& stamp = poll["body"]["timestamp"];
    return stamp.isNull() ? "0" : stamp.asString();
  }
  void PostToStatusThread(uint32_t code, int64_t lparam) {
    ASSERT_NE(api_.GetStatusThreadId(), 0u);
    ASSERT_TRUE(platform::PostThreadMessage(api_.GetStatusThreadId(), platform::Message(code, 0, lparam)));
  }

  facade_test::SlotLog<std::vector<PolledUser>> polled_;
  facade_test::SlotLog<int> away_;
  size_t from_ = 0;
};

TEST_F(OvApiStatus, PollsAtOnceThenOnPeriodChangesAndForcedPollsKeepingTheLastGoodStamp) {
  const auto signed_in = std::chrono::steady_clock::now();
  SignIn();
  // The first pass polls: the company list, no users, stamp 0. "At once"
  // bounds here are a few seconds: far inside the periods (3 and 60 minutes),
  // and they hold on a loaded machine.
  auto poll = NextPoll(3s);
  ASSERT_TRUE(poll.has_value()) << "no poll within 3 s of the sign-in";
  EXPECT_LT(std::chrono::steady_clock::now() - signed_in, 4s);
  ASSERT_EQ((*poll)["body"]["cidList"].size(), 1u);
  EXPECT_EQ((*poll)["body"]["cidList"][0].asInt(), 3);
  EXPECT_TRUE((*poll)["body"]["uidList"].isNull() || (*poll)["body"]["uidList"].empty());
  EXPECT_EQ(StampOf(*poll), "0");
  // Both users are new to the cache: one slot 5 call, statuses and devices mapped.
  ASSERT_TRUE(polled_.WaitCount(1, 5s));
  const std::vector<PolledUser> users = polled_.Values()[0];
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].uid, 1002);
  EXPECT_EQ(users[0].status, CONTACT_ONLINE);
  EXPECT_EQ(users[0].device, 2);  // mobile
  EXPECT_EQ(users[1].uid, 1003);
  EXPECT_EQ(users[1].status, 3);  // away
  EXPECT_EQ(users[1].device, 1);  // desktop
  UserInfoItem unknown;
  ASSERT_TRUE(api_.ContactCache().GetUserInfo(1003, -1, &unknown));
  EXPECT_TRUE(unknown.name.empty());

  // Showing the main window: a poll at once with the returned stamp; the
  // statuses did not change, so no slot call.
  Script(R"({"op":"signin.data","statusTimestamp":"555"})");
  PostToStatusThread(IM_SET_STATUS_POLL_PERIOD, 180000);
  poll = NextPoll(2s);
  ASSERT_TRUE(poll.has_value()) << "a period change did not poll at once";
  EXPECT_EQ(StampOf(*poll), "1700000000123");

  // A failed poll keeps the stamp (and the cache).
  Script(R"({"op":"script","cmdid":30,"times":1,"reply":[{"cmdid":31,"type":"im.GetClientStatusRsp",)"
         R"("body":{"ret_code":-5,"ret_message":"busy","clientStatus":[{"uid":1002,"platform":0,"status":0}],)"
         R"("timestamp":"999"}}]})");
  PostToStatusThread(IM_THREAD_TICK, FORCE_STATUS_POLL);
  poll = NextPoll(2s);
  ASSERT_TRUE(poll.has_value());
  EXPECT_EQ(StampOf(*poll), "555");
  PostToStatusThread(IM_THREAD_TICK, FORCE_STATUS_POLL);
  poll = NextPoll(2s);
  ASSERT_TRUE(poll.has_value());
  EXPECT_EQ(StampOf(*poll), "555");
  int status = 0, device = 0;
  ASSERT_TRUE(api_.ContactCache().GetUserStatus(1002, &status, &device));
  EXPECT_EQ(status, CONTACT_ONLINE);

  // Stray ticks and a period of 0 change nothing; a forced poll still comes
  // at once and the period stays (no poll after it).
  for (int i = 0; i < 50; ++i) PostToStatusThread(IM_THREAD_TICK, 0);
  PostToStatusThread(IM_SET_STATUS_POLL_PERIOD, 0);
  PostToStatusThread(IM_THREAD_TICK, FORCE_STATUS_POLL);
  ASSERT_TRUE(NextPoll(2s).has_value()) << "a forced poll behind stray ticks came late";
  EXPECT_FALSE(NextPoll(1500ms).has_value());
  EXPECT_EQ(polled_.Values().size(), 1u);
}

TEST_F(OvApiStatus, IdleForThreeMinutesReportsAwayOnceAndTheNextInputOnlineOnce) {
  SignIn();
  ASSERT_TRUE(NextPoll(1s).has_value());
  const uint64_t now = platform::TickMillis();
  platform::SetLastInputTick(now > 181000 ? now - 181000 : 0);
  size_t reports = from_;
  const auto away = server_.WaitEvent(ChatServerProcess::Received(32), 1200ms, &reports);
  ASSERT_TRUE(away.has_value()) << "no away report within 1.2 s";
  EXPECT_EQ((*away)["body"]["clientStatus"]["status"].asInt(), 2);
  ASSERT_TRUE(away_.WaitCount(1, 2s));
  EXPECT_EQ(away_.Values()[0], 1);
  EXPECT_EQ(api_.GetOwnAwayFlag(), 1);
  // Not repeated while the user stays idle.
  EXPECT_FALSE(server_.WaitEvent(ChatServerProcess::Received(32), 1500ms, &reports).has_value());

  platform::NoteUserInput();
  const auto back = server_.WaitEvent(ChatServerProcess::Received(32), 1200ms, &reports);
  ASSERT_TRUE(back.has_value()) << "no online report within 1.2 s";
  EXPECT_EQ((*back)["body"]["clientStatus"]["status"].asInt(), 1);
  ASSERT_TRUE(away_.WaitCount(2, 2s));
  EXPECT_EQ(away_.Values()[1], 0);
  EXPECT_FALSE(server_.WaitEvent(ChatServerProcess::Received(32), 1500ms, &reports).has_value());
  EXPECT_EQ(away_.Values().size(), 2u);
}

TEST_F(OvApiStatus, ASecondSignInKeepsTheOneThreadWhichPollsAtOnce) {
  SignIn();
  ASSERT_TRUE(NextPoll(1s).has_value());
  const platform::ThreadId first = api_.GetStatusThreadId();
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(api_.Logout());  // the thread goes on
  EXPECT_EQ(api_.GetStatusThreadId(), first);
  SignIn();
  EXPECT_EQ(api_.GetStatusThreadId(), first);
  ASSERT_TRUE(NextPoll(1s).has_value());
  EXPECT_FALSE(NextPoll(1s).has_value()) << "two pollers";
}

// The fixture's link goes silent; Shutdown returns through its cancel, not
// the request time-outs (10 s and more), and joins every thread.
TEST_F(OvApiStatus, ShutdownEndsAPollThatWaitsOnASilentServer) {
  SignIn();
  ASSERT_TRUE(NextPoll(1s).has_value());
  Script(R"({"op":"silence","uid":1042})");
  PostToStatusThread(IM_THREAD_TICK, FORCE_STATUS_POLL);
  ASSERT_TRUE(NextPoll(2s).has_value());
  const platform::ThreadId status = api_.GetStatusThreadId();
  const auto start = std::chrono::steady_clock::now();
  api_.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(platform::IsThreadAlive(status));
  EXPECT_EQ(api_.GetStatusThreadId(), 0u);
}

TEST_F(OvApiStatus, ShutdownEndsASignInThatWaitsOnASilentServer) {
  Script(R"({"op":"script","cmdid":7,"reply":[]})");
  bool signed_in = true;
  std::wstring error;
  std::thread worker([&] { signed_in = api_.Login(kAccount, L"123456", error, false); });
  const bool asked = server_.WaitEvent(ChatServerProcess::Received(7), 10s).has_value();
  const auto start = std::chrono::steady_clock::now();
  api_.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_TRUE(asked);
  EXPECT_FALSE(signed_in);
  EXPECT_EQ(error, L"服务器连接异常！");  // the cancel's -997
  EXPECT_EQ(api_.GetStatusThreadId(), 0u);
}

}  // namespace
