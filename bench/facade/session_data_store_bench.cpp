// Finding sessions in the session data store from 8 threads while one more
// thread keeps making and removing other sessions, beside one std::mutex over
// a std::unordered_map from the key text to the object, under the same load.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../common/ratio_reporter.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"

namespace {

constexpr int kSessions = 10000;
constexpr int kThreads = 8;

// The baseline: the map a plain reading of the store would be, keyed by the
// session's key text, every lookup under the one lock.
class TextKeyedStore {
 public:
  std::shared_ptr<CSessionData> GetOrCreate(int64_t id, int type) {
    const std::wstring key = SessionIdentity::MakeText(id, type);
    std::lock_guard<std::mutex> lock(m_lock);
    auto& slot = m_map[key];
    if (!slot) slot = std::make_shared<CSessionData>(id, type);
    return slot;
  }
  bool Find(int64_t id, int type, std::shared_ptr<CSessionData>& data) {
    const std::wstring key = SessionIdentity::MakeText(id, type);
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_map.find(key);
    if (it == m_map.end()) return false;
    data = it->second;
    return true;
  }
  void Remove(int64_t id, int type) {
    const std::wstring key = SessionIdentity::MakeText(id, type);
    std::lock_guard<std::mutex> lock(m_lock);
    m_map.erase(key);
  }

 private:
  std::mutex m_lock;
  std::unordered_map<std::wstring, std::shared_ptr<CSessionData>> m_map;
};

SessionDataStore g_store;
TextKeyedStore g_baseline;

// Sessions 1..kSessions of types 1 and 2; the churn works on others.
int64_t SessionId(int i) { return 1 + i / 2; }
int SessionType(int i) { return 1 + i % 2; }

template <typename Store>
void Fill(Store& store) {
  for (int i = 0; i < kSessions; ++i) store.GetOrCreate(SessionId(i), SessionType(i));
}

// Makes and removes sessions that the finders never ask for, until stopped.
template <typename Store>
class Churn {
 public:
  explicit Churn(Store& store)
      : m_thread([this, &store] {
          int64_t id = 1000000;
          while (!m_stop.load(std::memory_order_relaxed)) {
            store.GetOrCreate(id, 2);
            store.Remove(id - 64, 2);
            ++id;
          }
        }) {}
  ~Churn() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

template <typename Store>
void FindFromThreads(benchmark::State& state, Store* store) {
  std::unique_ptr<Churn<Store>> churn;
  if (state.thread_index() == 0) churn = std::make_unique<Churn<Store>>(*store);
  uint32_t x = 2463534242u + static_cast<uint32_t>(state.thread_index()) * 7919u;
  long found = 0;
  for (auto _ : state) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int i = static_cast<int>(x % kSessions);
    std::shared_ptr<CSessionData> data;
    if (store->Find(SessionId(i), SessionType(i), data)) ++found;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Fill(g_store);
  Fill(g_baseline);
  benchmark::RegisterBenchmark("BM_StoreFind", FindFromThreads<SessionDataStore>, &g_store)
      ->Threads(kThreads)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_TextMapFind", FindFromThreads<TextKeyedStore>, &g_baseline)
      ->Threads(kThreads)
      ->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Lookups per second at least half those of the one-lock map.
  reporter.PrintRatio("BM_StoreFind", "BM_TextMapFind", 0.5);
  benchmark::Shutdown();
  return 0;
}
