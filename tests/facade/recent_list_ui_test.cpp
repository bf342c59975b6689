// The recent-session list's listeners against the UI thread: a listener that
// hands its work to the UI thread while that thread adds a listener, and
// RemoveAllListeners while a listener runs on a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/ui_runable_object.h"
#include "tests/facade/framework_fixture.h"

namespace {

std::vector<CRecentSessionItem> OneRow(uint64_t time) {
  CRecentSessionItem item;
  item.key = L"1_42";
  item.time = time;
  return {item};
}

struct HandingOver {
  void OnItems(const std::vector<CRecentSessionItem>&, int) {
    entered = true;
    CUIRunableObject handover;
    ran = handover.RunOnUIThread([this] { on_ui = platform::CurrentThreadId() == FrameworkUi::thread(); });
  }
  void Late(const std::vector<CRecentSessionItem>&, int) { ++late; }
  std::atomic<bool> entered{false};
  std::atomic<int> ran{-1};
  std::atomic<bool> on_ui{false};
  std::atomic<int> late{0};
};

TEST(RecentSessionListUi, AListenerHandingOverWhileTheUiThreadAddsOneDoesNotHang) {
  COvAPI api;
  CRecentSessionList list(&api);
  HandingOver listener;
  list.AddListener(&listener, &HandingOver::OnItems);
  std::thread worker([&] {
    auto rows = OneRow(1);
    list.MergeSessions(rows);
  });
  ASSERT_EQ(FrameworkUi::Run([&] {
              // The worker's listener is under way and waits for this thread.
              for (int i = 0; i < ScaledMs(20000) && !listener.entered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
              list.AddListener(&listener, &HandingOver::Late);
            }),
            1);
  worker.join();
  EXPECT_EQ(listener.ran.load(), 1);
  EXPECT_TRUE(listener.on_ui);
  auto rows = OneRow(2);
  list.MergeSessions(rows);  // from this thread: the new listener too
  EXPECT_EQ(listener.late.load(), 1);
  list.RemoveAllListeners();
}

struct Blocking {
  void OnItems(const std::vector<CRecentSessionItem>&, int) {
    std::unique_lock<std::mutex> lock(mu);
    ++calls;
    cv.notify_all();
    cv.wait(lock, [this] { return released; });
    returned = true;
  }
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;            // guarded by mu
  bool released = false;    // guarded by mu
  std::atomic<bool> returned{false};
};

TEST(RecentSessionListUi, RemoveAllListenersWaitsForTheCallInFlightAndNoneRunsAfter) {
  COvAPI api;
  CRecentSessionList list(&api);
  Blocking listener;
  list.AddListener(&listener, &Blocking::OnItems);
  std::thread worker([&] {
    auto rows = OneRow(1);
    list.MergeSessions(rows);
  });
  {
    std::unique_lock<std::mutex> lock(listener.mu);
    ASSERT_TRUE(listener.cv.wait_for(lock, std::chrono::milliseconds(ScaledMs(20000)),
                                     [&] { return listener.calls == 1; }));
  }
  std::atomic<bool> removed{false};
  std::atomic<bool> returned_when_removed{false};
  std::thread remover([&] {
    list.RemoveAllListeners();
    returned_when_removed = listener.returned.load();
    removed = true;
  });
  // It waits for the call in flight.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(removed);
  {
    std::lock_guard<std::mutex> lock(listener.mu);
    listener.released = true;
    listener.cv.notify_all();
  }
  remover.join();
  worker.join();
  EXPECT_TRUE(returned_when_removed);
  auto rows = OneRow(2);
  list.MergeSessions(rows);
  std::lock_guard<std::mutex> lock(listener.mu);
  EXPECT_EQ(listener.calls, 1);
}

}  // namespace
