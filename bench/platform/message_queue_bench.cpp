// Messages per second through one thread queue between two threads, beside a
// bare mutex + condition variable hand-off of the same three fields.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "../common/ratio_reporter.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"

namespace {

constexpr int kBatch = 20000;

// The consumer counts messages until Get returns something other than kMessage, which the quit
// posted after the loop brings about. Each pass waits for its batch to drain, so no backlog
// carries over into the next.
void BM_ThreadQueue(benchmark::State& state) {
  std::atomic<long> consumed{0};
  platform::ThreadId consumer = platform::StartThread([&] {
    platform::MessageQueue* q = platform::CurrentQueue();
    platform::Message m;
    while (q->Get(&m) == platform::MessageQueue::GetResult::kMessage)
      consumed.fetch_add(1, std::memory_order_release);
  });
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) platform::PostThreadMessage(consumer, platform::Message(1, i, i));
    // Both counters run on across passes and are never reset: after the second pass, sent is 40000
    // and the wait ends once consumed reaches it.
    sent += kBatch;
    while (consumed.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  }
  (void)platform::PostQuitToThread(consumer);
  (void)platform::WaitThread(consumer, 10000);
  state.SetItemsProcessed(sent);
}

// The fields a thread message is made with. A code of 0 is kept as the stop mark, so real items
// use 1.
struct Item {
  uint32_t code;
  uint64_t wparam;
  int64_t lparam;
};

void BM_BareHandoff(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Item> items;
  std::atomic<long> consumed{0};
  std::thread consumer([&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(mu);
      // The predicate covers spurious wakeups and items pushed before the consumer began to wait.
      cv.wait(lock, [&] { return !items.empty(); });
      Item it = items.front();
      items.pop_front();
      // Released before counting, so the sender can push while the consumer finishes this item.
      lock.unlock();
      if (it.code == 0) return;
      consumed.fetch_add(1, std::memory_order_release);
    }
  });
  long sent = 0;
  auto push = [&](Item it) {
    {
      std::lock_guard<std::mutex> lock(mu);
      items.push_back(it);
    }
    cv.notify_one();
  };
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) push(Item{1, static_cast<uint64_t>(i), i});
    sent += kBatch;
    while (consumed.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  }
  // Queued behind all real items, so the consumer takes it last and returns without counting it.
  // The join must come before the mutex, condition variable and deque it uses are destroyed.
  push(Item{0, 0, 0});
  consumer.join();
  state.SetItemsProcessed(sent);
}

// Wall-clock time is used because half of the work is done on the consumer thread, which this
// thread's CPU time would not show.
BENCHMARK(BM_ThreadQueue)->UseRealTime();
BENCHMARK(BM_BareHandoff)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ThreadQueue", "BM_BareHandoff", 0.5);
  benchmark::Shutdown();
  return 0;
}
