// The children of the framework's tests: each is a fresh process, so the
// process-wide values start unset and Close ends hand-overs for good.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "facade/headless_main_window.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/threads/message_queue.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"
#include "tests/facade/framework_fixture.h"

using Clock = std::chrono::steady_clock;

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "child check failed: %s\n", what);
  ++g_failures;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Before start-up records the main window, no thread's work runs.
void Unset() {
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::atomic<long long> took{-1};
  const platform::ThreadId worker = platform::StartThread([&] {
    const auto start = Clock::now();
    CUIRunableObject object;
    result = object.RunOnUIThread([&] { ran = true; });
    took = MsSince(start);
  });
  Check(platform::WaitThread(worker, 30000), "the worker ended");
  Check(result == 0, "a worker's call before the values are recorded gives 0");
  Check(took >= 0 && took < ScaledMs(10), "it gives 0 within 10 ms");
  Check(!ran, "the work never runs");
  CUIRunableObject own;
  Check(own.RunOnUIThread([&] { ran = true; }) == 0 && !ran, "nor on a thread that was never recorded");

  // Recorded, then the main window goes: a worker's call gives 0 at once.
  platform::Dispatcher dispatcher;
  const platform::WindowHandle main = CreateHeadlessMainWindow();
  Check(RecordMainWindow(main), "the main window is recorded");
  Check(!RecordMainWindow(main), "and only once");
  platform::DefaultHeadlessWindows().DestroyWindow(main);
  const platform::ThreadId late = platform::StartThread([&] {
    CUIRunableObject object;
    result = object.RunOnUIThread([&] { ran = true; });
  });
  Check(platform::WaitThread(late, 30000), "the late worker ended");
  Check(result == 0 && !ran, "with the main window gone the work is not run and the call gives 0");
}

// The child's main thread becomes the UI thread with a headless main window.
struct ChildUi {
  ChildUi() {
    main = CreateHeadlessMainWindow([this](platform::WindowMessage&) -> int64_t {
      ++others;
      return 0;
    });
    Check(RecordMainWindow(main), "the main window is recorded");
  }
  platform::Dispatcher dispatcher;
  platform::WindowHandle main = 0;
  std::atomic<int> others{0};
};

// Starts `count` workers that each hand over work setting its flag; returns once
// their messages wait in the UI thread's queue (with `extra` other messages).
std::vector<platform::ThreadId> StartHandOvers(int count, size_t extra, std::vector<std::atomic<int>>& results,
                                               std::atomic<int>& ran) {
  std::vector<platform::ThreadId> workers;
  for (int i = 0; i < count; ++i) {
    workers.push_back(platform::StartThread([&results, &ran, i] {
      CUIRunableObject object;
      results[i] = object.RunOnUIThread([&] { ++ran; });
    }));
  }
  while (platform::CurrentQueue()->Size() < static_cast<size_t>(count) + extra) std::this_thread::yield();
  return workers;
}

void CloseQueued() {
  ChildUi ui;
  Check(platform::PostWindowMessage(ui.main, 0x1500, 0, 0), "a window message is posted");
  std::vector<std::atomic<int>> results(2);
  for (auto& r : results) r = -1;
  std::atomic<int> ran{0};
  auto workers = StartHandOvers(2, 1, results, ran);
  CUIRunableObject::Close();
  for (auto id : workers) Check(platform::WaitThread(id, 30000), "a worker ended");
  Check(results[0] == 0 && results[1] == 0, "both queued hand-overs give 0");
  Check(ran == 0, "neither ran");
  ui.dispatcher.DispatchPending();
  Check(ui.others == 1, "the posted window message is still dispatched");

  // After the close: refused at once from a worker, still run on the UI thread.
  std::atomic<int> late{-1};
  const platform::ThreadId worker = platform::StartThread([&] {
    CUIRunableObject object;
    late = object.RunOnUIThread([&] { ++ran; });
  });
  Check(platform::WaitThread(worker, 30000) && late == 0 && ran == 0, "a later hand-over gives 0 at once");
  CUIRunableObject own;
  Check(own.RunOnUIThread([&] { ++ran; }) == 1 && ran == 1, "work on the UI thread itself still runs");
  platform::DefaultHeadlessWindows().DestroyWindow(ui.main);
}

// Close from inside a running hand-over while four workers wait behind it:
// the running one ends normally, the four give 0 within 100 ms.
void CloseWaiting() {
  ChildUi ui;
  std::vector<std::atomic<int>> results(4);
  for (auto& r : results) r = -1;
  std::atomic<int> ran{0};
  std::atomic<int> first{-1};
  std::atomic<bool> closing{false};
  std::atomic<long long> released_ms{-1};
  const platform::ThreadId starter = platform::StartThread([&] {
    CUIRunableObject object;
    first = object.RunOnUIThread([&] {
      while (platform::CurrentQueue()->Size() < 4) std::this_thread::yield();
      const auto start = Clock::now();
      closing = true;
      CUIRunableObject::Close();
      released_ms = MsSince(start);
    });
  });
  std::vector<platform::ThreadId> workers;
  while (platform::CurrentQueue()->Size() < 1) std::this_thread::yield();
  for (int i = 0; i < 4; ++i) {
    workers.push_back(platform::StartThread([&results, &ran, i] {
      CUIRunableObject object;
      results[i] = object.RunOnUIThread([&] { ++ran; });
    }));
  }
  while (!closing) ui.dispatcher.RunOne(10);
  const auto start = Clock::now();
  for (auto id : workers) Check(platform::WaitThread(id, 30000), "a worker ended");
  Check(MsSince(start) < ScaledMs(100), "all four are released within 100 ms");
  for (auto& r : results) Check(r == 0, "a waiting hand-over gives 0");
  Check(ran == 0, "none of them ran");
  Check(platform::WaitThread(starter, 30000) && first == 1, "the started hand-over ran to its end");
  Check(released_ms >= 0, "Close returned inside the running hand-over");
  platform::DefaultHeadlessWindows().DestroyWindow(ui.main);
}

}  // namespace

int RunFrameworkChild(const std::string& mode) {
  if (mode == "unset") {
    Unset();
  } else if (mode == "close-queued") {
    CloseQueued();
  } else if (mode == "close-waiting") {
    CloseWaiting();
  } else {
    std::fprintf(stderr, "unknown child mode %s\n", mode.c_str());
    return 2;
  }
  return g_failures == 0 ? 0 : 1;
}
