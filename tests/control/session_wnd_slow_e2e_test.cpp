// The session windows against the chat-server fixture on their real times
// (label slow): a one-to-one window asks the peer's status at once and then
// every 30 s; a window whose page never loads closes 10 s after its close
// began, and a window closed meanwhile closes after it, through the
// application object's close.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "control/ov_chat_wnd.h"
#include "tests/control/session_windows_online.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;
using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

TEST_F(SessionWindowsOnline, ThePeersStatusIsAskedAtOnceThenEveryThirtySeconds) {
  size_t from = server->EventCount();
  const auto asks_for_peer = [](const Json::Value& e) {
    return ChatServerProcess::Received(30)(e) && e.toStyledString().find(std::to_string(kPeer)) != std::string::npos;
  };
  const Clock::time_point opened = Clock::now();
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  ASSERT_TRUE(registry.CreateSessionWnd(kPeer, 1, 1));
  auto chat = std::dynamic_pointer_cast<COvChatWnd>(registry.FindSessionWnd(kPeer, 1));
  ASSERT_TRUE(chat);
  std::vector<Clock::time_point> asked;
  // Waited for with the UI loop served: the poller shows a status through it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Until([&] { return server->WaitEvent(asks_for_peer, std::chrono::milliseconds(0), &from).has_value(); },
                      45000))
        << "poll " << i;
    asked.push_back(Clock::now());
  }
  // At once: the window's making, its init and the poller's first 200 ms tick,
  // well inside the 30 s period even on a loaded machine.
  EXPECT_LT(SecondsBetween(opened, asked[0]), pui::testing::ScaledMs(3000) / 1000.0);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NEAR(SecondsBetween(asked[i - 1], asked[i]), 30.0, 0.5) << "between polls " << i - 1 << " and " << i;
  }
  registry.CloseSessionWnd(kPeer, 1);
  EXPECT_TRUE(Until([&] { return !chat->HasView(); }));
}

TEST_F(SessionWindowsOnline, AWindowWhosePageNeverLoadsClosesAfterTenSecondsAndTheNextAfterIt) {
  COvSessionWnd::SetSessionCloser(nullptr);  // the application object closes, as in the program
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  ASSERT_TRUE(registry.CreateSessionWnd(kPeer, 1, 1));
  auto stuck = std::dynamic_pointer_cast<COvSessionWnd>(registry.FindSessionWnd(kPeer, 1));
  ASSERT_TRUE(stuck);
  ASSERT_TRUE(registry.CreateSessionWnd(3101, 2, 7));
  auto other = std::dynamic_pointer_cast<COvSessionWnd>(registry.FindSessionWnd(3101, 2));
  ASSERT_TRUE(other);
  LoadPage(*other);  // the stuck window's page never reports its load end

  const Clock::time_point closing = Clock::now();
  EXPECT_EQ(Fire(*stuck, L"btn_close"), 0);
  ASSERT_TRUE(Until([&] { return stuck->IsCloseRunning(); }, 10000));
  EXPECT_EQ(Fire(*other, L"btn_close"), 0);
  Clock::time_point stuck_gone, other_gone;
  ASSERT_TRUE(Until([&] {
    const Clock::time_point now = Clock::now();
    if (stuck_gone == Clock::time_point() && !stuck->HasView()) stuck_gone = now;
    if (other_gone == Clock::time_point() && !other->HasView()) other_gone = now;
    return stuck_gone != Clock::time_point() && other_gone != Clock::time_point();
  }, 40000));
  EXPECT_GE(SecondsBetween(closing, stuck_gone), 9.5);
  EXPECT_LT(SecondsBetween(closing, stuck_gone), 20.0);
  EXPECT_GE(other_gone, stuck_gone);
  EXPECT_LT(SecondsBetween(stuck_gone, other_gone), 5.0);
  // Both left the registry.
  EXPECT_FALSE(registry.FindSessionWnd(kPeer, 1));
  EXPECT_FALSE(registry.FindSessionWnd(3101, 2));
}

}  // namespace
}  // namespace orv_test
