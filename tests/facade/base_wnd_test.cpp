// The init thread of COvBaseWnd, in the shapes that used to hang or read freed
// controllers. Each controller lives on the UI thread, as the real ones do.
#include "facade/ov_base_wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "facade/ui_runable_object.h"
#include "tests/facade/framework_fixture.h"

using Clock = std::chrono::steady_clock;
using orv::winclient::ui::ctrl::COvBaseWnd;

namespace {

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Init hands work to the UI thread, then reads the controller's members.
class HandingOverWnd : public COvBaseWnd {
 public:
  explicit HandingOverWnd(int init_ms) : init_ms_(init_ms) {}
  ~HandingOverWnd() override { JoinInit(); }  // before the members go
  void Init() override {
    const int now = ++active_;
    int seen = max_active_.load();
    while (now > seen && !max_active_.compare_exchange_weak(seen, now)) {
    }
    started_ = true;
    CUIRunableObject object;
    handed_over_ += object.RunOnUIThread([this] { ui_work_ += 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(init_ms_));
    sum_ = std::accumulate(members_.begin(), members_.end(), 0);
    --active_;
    ++inits_;
    if (finished_) *finished_ = true;
  }

  std::vector<int> members_{1, 2, 3};
  std::atomic<bool>* finished_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<int> active_{0}, max_active_{0}, inits_{0}, handed_over_{0}, sum_{0};
  int ui_work_ = 0;  // the UI thread's

 private:
  const int init_ms_;
};

TEST(BaseWndInit, DestroyedOnTheUiThreadWhileItsInitHandsWorkOver) {
  std::atomic<bool> finished{false};
  int handed = 0;
  ASSERT_EQ(FrameworkUi::Run([&] {
    auto* wnd = new HandingOverWnd(20);
    wnd->finished_ = &finished;
    wnd->StartInit(true);
    while (!wnd->started_) std::this_thread::yield();
    // Init now waits for the UI thread, which waits for Init in the destructor.
    handed = wnd->handed_over_;
    delete wnd;  // AddressSanitizer tells a read of a freed member
  }), 1);
  EXPECT_TRUE(finished);
  EXPECT_EQ(handed, 0);  // the hand-over had not yet run when the destruction began
}

TEST(BaseWndInit, StartInitTwiceDuringAnInitNeverRunsTwoAtOnce) {
  int inits = 0, max_active = 0, handed = 0;
  ASSERT_EQ(FrameworkUi::Run([&] {
    HandingOverWnd wnd(30);
    wnd.StartInit(true);
    wnd.StartInit(true);  // waits (serving) for the first
    wnd.StartInit(true);
    wnd.JoinInit();
    inits = wnd.inits_;
    max_active = wnd.max_active_;
    handed = wnd.handed_over_;
    EXPECT_EQ(wnd.sum_, 6);
    EXPECT_EQ(wnd.ui_work_, 3);
  }), 1);
  EXPECT_EQ(inits, 3);
  EXPECT_EQ(max_active, 1);
  EXPECT_EQ(handed, 3);
}

TEST(BaseWndInit, WaitInitReturnsAtItsLimitAndTheDestructionStillWaits) {
  std::atomic<bool> finished{false};
  long long wait_ms = -1, destroy_ms = -1;
  ASSERT_EQ(FrameworkUi::Run([&] {
    const auto start = Clock::now();
    {
      HandingOverWnd wnd(1000);
      wnd.finished_ = &finished;
      wnd.StartInit(true);
      const auto wait_start = Clock::now();
      wnd.WaitInit(100);
      wait_ms = MsSince(wait_start);
      EXPECT_TRUE(wnd.HasPendingInit());  // still owned
      EXPECT_FALSE(finished);
    }
    destroy_ms = MsSince(start);
  }), 1);
  EXPECT_GE(wait_ms, 99);
  EXPECT_LT(wait_ms, ScaledMs(150) + 100);
  EXPECT_TRUE(finished);
  EXPECT_GE(destroy_ms, 1000);
}

TEST(BaseWndInit, JoinInitLogsEachRoundTheThreadStillRuns) {
  ErrorLines errors;
  COvBaseWnd::SetInitJoinRoundMs(40);
  {
    HandingOverWnd wnd(300);
    wnd.StartInit(true);
    wnd.JoinInit();
    EXPECT_EQ(wnd.inits_, 1);
    EXPECT_FALSE(wnd.HasPendingInit());
  }
  COvBaseWnd::SetInitJoinRoundMs(COvBaseWnd::kDefaultInitJoinRoundMs);
  const auto lines = errors.lines();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_NE(lines[0].find("still running"), std::string::npos);
}

}  // namespace
