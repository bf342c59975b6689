// The UI thread's hand-over and the callback slot, each beside a baseline of
// the same threads in the same run:
// - a hand-over's round trip to an idle UI loop (median, 99th percentile)
//   beside a mutex and condition-variable ping-pong of the same two threads;
// - hand-overs per second from eight senders beside eight threads posting to
//   the UI thread's queue, which gets them (the thread queue's own benchmark);
// - a callback-slot call from eight threads beside a std::function copied
//   under a std::mutex and called.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../common/ratio_reporter.h"
#include "facade/callback_slot.h"
#include "facade/headless_main_window.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"

namespace {

using Clock = std::chrono::steady_clock;

// The UI thread: its dispatcher's own loop and a headless main window. A
// posted kPingPong makes it answer `rounds` pings of the baseline.
constexpr uint32_t kPingPong = 0x1501;

struct PingPong {
  std::mutex mu;
  std::condition_variable cv;
  long ping = 0, pong = 0;  // guarded by mu
};
PingPong g_pp;

platform::ThreadId g_ui = 0;

void StartUi() {
  std::atomic<bool> ready{false};
  g_ui = platform::StartThread([&ready] {
    platform::Dispatcher dispatcher;
    const platform::WindowHandle main = CreateHeadlessMainWindow([](platform::WindowMessage& m) -> int64_t {
      if (m.code == 0x1502) {  // the marker behind a batch of posts
        reinterpret_cast<std::atomic<bool>*>(m.lparam)->store(true, std::memory_order_release);
        return 0;
      }
      if (m.code != kPingPong) return 0;
      for (long i = 0; i < m.lparam; ++i) {
        std::unique_lock<std::mutex> lock(g_pp.mu);
        g_pp.cv.wait(lock, [] { return g_pp.ping > g_pp.pong; });
        ++g_pp.pong;
        lock.unlock();
        g_pp.cv.notify_all();
      }
      return 0;
    });
    RecordMainWindow(main);
    ready = true;
    dispatcher.Run();
  });
  while (!ready) std::this_thread::yield();
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double g_handover_median = 0, g_pingpong_median = 0;

void BM_HandOverRoundTrip(benchmark::State& state) {
  std::vector<double> us;
  CUIRunableObject object;
  int sink = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    object.RunOnUIThread([&] { ++sink; });
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  benchmark::DoNotOptimize(sink);
  g_handover_median = Percentile(us, 0.5);
  state.counters["median_us"] = g_handover_median;
  state.counters["p99_us"] = Percentile(us, 0.99);
}

void BM_MutexPingPong(benchmark::State& state) {
  const long rounds = state.max_iterations;
  (void)platform::PostWindowMessage(GetMainWindowHandle(), kPingPong, 0, rounds);
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      std::unique_lock<std::mutex> lock(g_pp.mu);
      const long want = ++g_pp.ping;
      lock.unlock();
      g_pp.cv.notify_all();
      lock.lock();
      g_pp.cv.wait(lock, [want] { return g_pp.pong >= want; });
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  g_pingpong_median = Percentile(us, 0.5);
  state.counters["median_us"] = g_pingpong_median;
  state.counters["p99_us"] = Percentile(us, 0.99);
}

constexpr int kSenders = 8;
constexpr int kPerSender = 5000;

void BM_HandOversEightSenders(benchmark::State& state) {
  long done = 0;
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([] {
        CUIRunableObject object;
        int n = 0;
        for (int i = 0; i < kPerSender; ++i) object.RunOnUIThread([&] { ++n; });
        benchmark::DoNotOptimize(n);
      });
    }
    for (auto& t : senders) t.join();
    done += kSenders * kPerSender;
  }
  state.SetItemsProcessed(done);
}

// Posts to the UI thread's queue; the UI loop gets them (its dispatcher has
// no handler and drops them).
void BM_PostsEightSenders(benchmark::State& state) {
  long done = 0;
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([] {
        for (int i = 0; i < kPerSender; ++i) (void)platform::PostThreadMessage(g_ui, platform::Message(1, i, i));
      });
    }
    for (auto& t : senders) t.join();
    // A hand-over is a sent message, served ahead of the posts: wait until
    // the posts are got by posting a marker behind them and waiting for it.
    std::atomic<bool> seen{false};
    (void)platform::PostWindowMessage(GetMainWindowHandle(), 0x1502, 0, reinterpret_cast<int64_t>(&seen));
    while (!seen.load(std::memory_order_acquire)) std::this_thread::yield();
    done += kSenders * kPerSender;
  }
  state.SetItemsProcessed(done);
}

struct Target {
  int Work(int x) { return x + value; }
  int value = 1;
};

void BM_SlotCall(benchmark::State& state) {
  static CallbackSlot<int(int)> slot;
  static Target target;
  if (state.thread_index() == 0) slot.Set([](int x) { return target.Work(x); });
  long sum = 0;
  for (auto _ : state) sum += slot.Call(1).value;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_FunctionUnderMutex(benchmark::State& state) {
  static std::mutex mu;
  static Target target;
  static std::function<int(int)> function = [](int x) { return target.Work(x); };
  long sum = 0;
  for (auto _ : state) {
    std::function<int(int)> copy;
    {
      std::lock_guard<std::mutex> lock(mu);
      copy = function;
    }
    sum += copy(1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  StartUi();
  benchmark::RegisterBenchmark("BM_HandOverRoundTrip", BM_HandOverRoundTrip)->Iterations(20000)->UseRealTime();
  benchmark::RegisterBenchmark("BM_MutexPingPong", BM_MutexPingPong)->Iterations(20000)->UseRealTime();
  benchmark::RegisterBenchmark("BM_HandOversEightSenders", BM_HandOversEightSenders)->UseRealTime();
  benchmark::RegisterBenchmark("BM_PostsEightSenders", BM_PostsEightSenders)->UseRealTime();
  benchmark::RegisterBenchmark("BM_SlotCall", BM_SlotCall)->Threads(8)->UseRealTime();
  benchmark::RegisterBenchmark("BM_FunctionUnderMutex", BM_FunctionUnderMutex)->Threads(8)->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_pingpong_median > 0 && g_handover_median > 0) {
    const double ratio = g_handover_median / g_pingpong_median;
    std::printf("BM_HandOverRoundTrip median / BM_MutexPingPong median = %.2f (target <= 3.00): %s\n", ratio,
                ratio <= 3.0 ? "met" : "NOT MET");
  }
  reporter.PrintRatio("BM_HandOversEightSenders", "BM_PostsEightSenders", 0.5);
  reporter.PrintRatio("BM_SlotCall", "BM_FunctionUnderMutex", 1.0 / 1.5);
  (void)platform::PostQuitToThread(g_ui);
  (void)platform::WaitThread(g_ui, 10000);
  benchmark::Shutdown();
  return 0;
}
