// The one-to-one window's presence poller on its own thread with short
// timings (tick 20 ms, period 600 ms, gap 100 ms), and its rules driven
// step by step: first poll at once, one per period, activation and
// messages from peers cached offline or away, the gap, unchanged pairs,
// and periods of 0 or less.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "control/peer_status_poller.h"
#include "facade/ov_messages.h"
#include "platform/threads/thread.h"

namespace {

using orv::winclient::ui::ctrl::CPeerStatusPoller;
using orv::winclient::ui::ctrl::PeerPollTiming;

struct Polls {
  int cache_status = 1;  // online
  int server_status = 1;
  std::vector<int64_t> asked;  // the step's time of each server poll
  std::vector<int> shown;
  int64_t now = 0;
  CPeerStatusPoller Make(PeerPollTiming t) {
    return CPeerStatusPoller(
        t, [this](int& s, int& d) { s = cache_status; d = 1; return true; },
        [this](int& s, int& d) { asked.push_back(now); s = server_status; d = 1; return true; },
        [this](int s, int) { shown.push_back(s); });
  }
  // Ticks until `until` (ms), one per tick length.
  void RunTo(CPeerStatusPoller& p, int64_t until, int tick) {
    for (; now < until; now += tick) p.OnTick(now);
  }
};

TEST(PeerStatusPoller, PollsAtOncePerPeriodAndAtTheNextTickAfterActivationOutsideTheGap) {
  Polls t;
  CPeerStatusPoller p = t.Make({200, 30000, 1000});
  t.RunTo(p, 35000, 200);
  EXPECT_EQ(t.asked, (std::vector<int64_t>{0, 30000}));
  t.RunTo(p, 35000 + 200, 200);
  p.OnMessage(IM_REFRESH_PEER_STATUS, 1);  // activated 5 s after the last poll
  t.RunTo(p, 35400, 200);
  EXPECT_EQ(t.asked.back(), 35200);
  p.OnMessage(IM_REFRESH_PEER_STATUS, 1);  // again within the gap: nothing
  t.RunTo(p, 36000, 200);
  EXPECT_EQ(t.asked.size(), 3u);
  // Status shown only when it changes.
  EXPECT_EQ(t.shown, (std::vector<int>{1}));
  t.server_status = 3;
  t.RunTo(p, 35400 + 30000 + 200, 200);  // the second activation restarted the period
  EXPECT_EQ(t.shown, (std::vector<int>{1, 3}));
}

TEST(PeerStatusPoller, AMessageFromAPeerCachedOfflineOrAwayPollsAtTheNextTick) {
  struct Case {
    int cached;
    bool polls;
  } cases[] = {{1, false}, {2, true}, {3, true}};
  for (const Case& c : cases) {
    Polls t;
    CPeerStatusPoller p = t.Make({200, 30000, 1000});
    t.RunTo(p, 5000, 200);
    t.cache_status = c.cached;
    p.OnMessage(IM_REFRESH_PEER_STATUS, 0);
    t.RunTo(p, 5200, 200);
    EXPECT_EQ(t.asked.size(), c.polls ? 2u : 1u) << "cached " << c.cached;
  }
}

TEST(PeerStatusPoller, PeriodsOfZeroOrLessAreIgnored) {
  for (int64_t period : {0, -5}) {
    Polls t;
    CPeerStatusPoller p = t.Make({200, 30000, 1000});
    p.OnMessage(IM_SET_STATUS_POLL_PERIOD, period);
    EXPECT_EQ(p.period(), 30000);
    t.RunTo(p, 30200, 200);
    EXPECT_EQ(t.asked, (std::vector<int64_t>{0, 30000}));
  }
  Polls t;
  CPeerStatusPoller p = t.Make({200, 30000, 1000});
  p.OnMessage(IM_SET_STATUS_POLL_PERIOD, 1000);
  t.RunTo(p, 2200, 200);
  EXPECT_EQ(t.asked, (std::vector<int64_t>{0, 1000, 2000}));
}

TEST(PeerStatusPoller, TheThreadPollsOnItsTicksAndEndsAtTheQuit) {
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> asked;
  const auto start = std::chrono::steady_clock::now();
  const platform::ThreadId id = platform::StartThread([&] {
    CPeerStatusPoller p(
        {20, 600, 100}, [](int& s, int& d) { s = 2; d = 1; return true; },
        [&](int& s, int& d) {
          std::lock_guard<std::mutex> lock(mu);
          asked.push_back(std::chrono::steady_clock::now());
          s = 1;
          d = 1;
          return true;
        },
        nullptr);
    p.Run();
  });
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(platform::PostThreadMessage(id, platform::Message(IM_REFRESH_PEER_STATUS, 0, 0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(platform::PostQuitToThread(id));
  ASSERT_TRUE(platform::WaitThread(id, 10000));
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_LT(asked[0] - start, std::chrono::milliseconds(500));
  // The message from a peer cached offline polled well before the period.
  EXPECT_LT(asked[1] - start, std::chrono::milliseconds(590));
}

}  // namespace
