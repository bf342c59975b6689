/*
 * Checks that work given to CUIRunableObject runs on the UI thread and that the caller gets
 * control back only after it ran. FrameworkUi supplies that thread: a test hands it a function,
 * and the work runs there while the caller waits. The result is 1 when the work ran and 0 when it
 * was empty or threw. Later tests hand work over while the UI thread is itself waiting, and from
 * several workers at once. Process-wide values are fixed once recorded, so the cases that need
 * them unset run in child processes.
 */
#include "facade/ui_runable_object.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "facade/ui_thread_values.h"
#include "platform/threads/message_queue.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/waiting.h"
#include "platform/shell/spawn.h"
#include "tests/facade/framework_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

TEST(UIRunableObject, TheValuesNameTheUiThreadAndItsMainWindow) {
  EXPECT_EQ(GetUIThreadId(), FrameworkUi::thread());
  EXPECT_EQ(GetMainWindowHandle(), FrameworkUi::main_window());
  // Window message ids registered by name start at 0xC000, so a lower value would not be a
  // registered one.
  EXPECT_GE(GetUIRunableMessageId(), 0xC000u);
  EXPECT_EQ(EnsureUIRunableMessageId(), GetUIRunableMessageId());
  EXPECT_FALSE(RecordMainWindow(FrameworkUi::main_window()));  // recorded once, fixed
}

TEST(UIRunableObject, OnTheUiThreadItRunsAtOnceAlsoNestedAndQueuesNothing) {
  std::vector<int> order;
  // Starts at 99 so that the expected 0 can only come from the nested work.
  size_t waiting_inside = 99;
  int inner = -1;
  ASSERT_EQ(FrameworkUi::Run([&] {
    order.push_back(1);
    CUIRunableObject nested;
    inner = nested.RunOnUIThread([&] {
      order.push_back(2);
      // Read while the nested work runs. An empty queue shows that it was called directly and not
      // posted to the thread's own queue.
      waiting_inside = platform::CurrentQueue()->Size();
    });
    order.push_back(3);
  }), 1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(waiting_inside, 0u);
}

TEST(UIRunableObject, AWorkersCallReturnsAfterTheWorkRanOnTheUiThread) {
  // Plain variables on purpose: the hand-over itself must make the UI thread's writes visible to
  // the caller before it returns.
  platform::ThreadId ran_on = 0;
  bool flag = false;
  EXPECT_EQ(FrameworkUi::Run([&] {
    ran_on = platform::CurrentThreadId();
    flag = true;
  }), 1);
  EXPECT_TRUE(flag);  // visible right after the call
  EXPECT_EQ(ran_on, FrameworkUi::thread());
}

TEST(UIRunableObject, ReusedEmptyAndThrowingWork) {
  CUIRunableObject object;
  int runs = 0;
  EXPECT_EQ(object.RunOnUIThread([&] { runs += 1; }), 1);
  EXPECT_EQ(object.RunOnUIThread([&] { runs += 10; }), 1);  // the second work runs
  // 1 + 10 = 11. Had the object kept its first work, the sum would be 2.
  EXPECT_EQ(runs, 11);

  ErrorLines errors;
  EXPECT_EQ(object.RunOnUIThread(nullptr), 0);
  ASSERT_EQ(errors.lines().size(), 1u);
  EXPECT_NE(errors.lines()[0].find("empty work"), std::string::npos);

  // The exception stays on the UI thread: the caller sees only the 0, and the text goes to the
  // error log.
  EXPECT_EQ(object.RunOnUIThread([] { throw std::runtime_error("boom"); }), 0);
  ASSERT_EQ(errors.lines().size(), 2u);
  EXPECT_NE(errors.lines()[1].find("boom"), std::string::npos);
  EXPECT_EQ(object.RunOnUIThread([&] { runs += 100; }), 1);  // the loop goes on
  EXPECT_EQ(runs, 111);
}

// The UI thread waits in one of its three forms while a worker hands work over.
TEST(UIRunableObject, AHandOverRunsWhileTheUiThreadWaitsNestedOrInTheWaitingForm) {
  enum class Form { kNested, kWaiting, kJoin };
  for (Form form : {Form::kNested, Form::kWaiting, Form::kJoin}) {
    std::atomic<int> worker_result{-1};
    std::atomic<bool> ran_inside{false};
    std::atomic<bool> waiting{false};
    int outcome = -2;
    ASSERT_EQ(FrameworkUi::Run([&] {
      const platform::ThreadId ui = platform::CurrentThreadId();
      // The worker holds back until the flag is set, so its work cannot run before the UI thread
      // is about to wait. Only a wait that serves the queue can then finish it.
      const platform::ThreadId worker = platform::StartThread([&, ui] {
        while (!waiting) std::this_thread::yield();
        CUIRunableObject object;
        worker_result = object.RunOnUIThread([&] { ran_inside = waiting.load(); });
        // The result is stored after the UI thread has served the work, when that thread may
        // already be waiting again. Setting the atomic wakes nobody, so the thread is woken to
        // test the condition once more.
        platform::WakeThread(ui);
      });
      waiting = true;
      const auto done = [&] { return worker_result.load() != -1; };
      switch (form) {
        case Form::kNested:
          outcome = platform::Dispatcher::Current()->RunNested(done, 30000) == platform::Dispatcher::Step::kDone;
          break;
        case Form::kWaiting:
          outcome = platform::WaitServing(done, 30000);
          break;
        case Form::kJoin:
          outcome = platform::JoinServing(worker, 30000);
          break;
      }
      // The worker uses variables of this loop pass by reference, so it is joined below in every
      // form before they go away.
      waiting = false;
      (void)platform::JoinServing(worker, 30000);
    }), 1);
    EXPECT_EQ(outcome, 1) << static_cast<int>(form);
    EXPECT_EQ(worker_result, 1) << static_cast<int>(form);
    EXPECT_TRUE(ran_inside) << static_cast<int>(form);
  }
}

// The UI thread's loop only polls the descriptor; four workers hand work over
// and send to the main window at once.
TEST(UIRunableObject, AForeignLoopServesFourWorkersWithoutLongWaits) {
  std::atomic<int> others{0};
  FrameworkUi::SetOtherMessages([&](platform::WindowMessage& m) -> int64_t {
    ++others;
    // The reply depends on the sender: worker 2 sends 2 and must get 3, so a mixed-up answer would
    // show.
    return m.lparam + 1;
  });
  std::atomic<long long> longest_us{0};
  std::vector<std::thread> workers;
  constexpr int kRounds = 300;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const auto start = Clock::now();
        if (i % 2 == 0) {
          EXPECT_EQ(FrameworkUi::Run([] {}), 1);
        } else {
          EXPECT_EQ(platform::SendWindowMessage(FrameworkUi::main_window(), 0x1500, 0, w), w + 1);
        }
        const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        long long seen = longest_us.load();
        // Raises the shared maximum without a lock. A failed exchange reloads seen, and the loop
        // ends once another worker has stored a larger value.
        while (us > seen && !longest_us.compare_exchange_weak(seen, us)) {
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  // The handler refers to a local counter, so it is removed before the test returns.
  FrameworkUi::SetOtherMessages(nullptr);
  // Every second round sends a message: 4 workers with 150 each make 600.
  EXPECT_EQ(others, 4 * kRounds / 2);
  EXPECT_LT(longest_us.load(), ScaledMs(50) * 1000LL);
}

TEST(UIRunableObject, EightWorkersHandOverManyTimesEachRunOnce) {
  const int rounds = std::getenv("ORV_SANITIZED") ? 1000 : 10000;
  std::atomic<long> total{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      CUIRunableObject object;
      int mine = 0;  // written on the UI thread, read here right after each call
      for (int i = 0; i < rounds; ++i) {
        // A failed ASSERT leaves only this worker's function; the total below then falls short
        // too.
        ASSERT_EQ(object.RunOnUIThread([&] {
          ++mine;
          ++total;
        }), 1);
        ASSERT_EQ(mine, i + 1);
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(total, 8L * rounds);
}

TEST(UIRunableObject, ChildProcessesWithTheValuesUnsetAndWithHandOversClosed) {
  for (const char* mode : {"unset", "close-queued", "close-waiting"}) {
    // Starts this same test program again, with the mode as its argument.
    const int pid = platform::SpawnProcess({"/proc/self/exe", "--child", mode});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(platform::WaitProcess(pid, 120000, &status), 0) << mode;
    // The exit code has a meaning only after a normal exit, so a child ended by a signal fails
    // here first.
    ASSERT_TRUE(WIFEXITED(status)) << mode;
    EXPECT_EQ(WEXITSTATUS(status), 0) << mode;
  }
}

}  // namespace
