// Message notifications through COvAPI::OnNotification to the receiving loop
// (whose handler shows nothing yet), beside a post and get of a payload of
// the same size on the same loop's queue, in the same run: 100,000 a batch,
// the rate and the 99th percentile from the call to the loop's end of it.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/ratio_reporter.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 100000;
constexpr int kReceivingLoop = 1;
constexpr uint32_t kForeignCode = 0x7F00;  // a code the loop takes and leaves alone

COvAPI* g_api = nullptr;

std::shared_ptr<uiadaptor::MessageDataNotification> SampleMessage() {
  auto n = std::make_shared<uiadaptor::MessageDataNotification>();
  n->msg_data.session_id = 42;
  n->msg_data.msg_id = 1001;
  n->msg_data.msg_from_uid = 7;
  n->msg_data.msg_body = std::string(160, 'x');
  return n;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Sends a batch with `send` and records, from a watcher thread, when the
// loop's count passed each message.
template <class Send>
void RunBatch(benchmark::State& state, Send send) {
  std::vector<Clock::time_point> sent(kBatch), done(kBatch);
  std::vector<double> latency_us;
  long items = 0;
  for (auto _ : state) {
    const uint64_t base = g_api->GetLoopMessageCount(kReceivingLoop);
    std::thread watcher([&] {
      uint64_t seen = 0;
      while (seen < static_cast<uint64_t>(kBatch)) {
        const uint64_t now = g_api->GetLoopMessageCount(kReceivingLoop) - base;
        const Clock::time_point at = Clock::now();
        for (; seen < now && seen < static_cast<uint64_t>(kBatch); ++seen) done[seen] = at;
      }
    });
    for (int i = 0; i < kBatch; ++i) {
      sent[i] = Clock::now();
      send();
    }
    watcher.join();
    for (int i = 0; i < kBatch; i += 10)
      latency_us.push_back(std::chrono::duration<double, std::micro>(done[i] - sent[i]).count());
    items += kBatch;
  }
  state.SetItemsProcessed(items);
  state.counters["p99_us"] = Percentile(latency_us, 0.99);
  state.counters["median_us"] = Percentile(latency_us, 0.5);
}

void BM_NotificationToReceivingLoop(benchmark::State& state) {
  const uiadaptor::NotificationPtr n = SampleMessage();
  RunBatch(state, [&] { (void)g_api->OnNotification(n); });
}

void BM_PostAndGetSameSizePayload(benchmark::State& state) {
  const auto n = SampleMessage();
  const platform::ThreadId loop = g_api->GetWorkerThreadId(kReceivingLoop);
  RunBatch(state, [&] {
    (void)platform::PostThreadMessage(
        loop, platform::Message(kForeignCode, std::make_unique<uiadaptor::MessageDataNotification>(*n)));
  });
}

BENCHMARK(BM_NotificationToReceivingLoop)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostAndGetSameSizePayload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string folder = (std::filesystem::temp_directory_path() / "orv-bench-facade-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  ::mkdir((folder + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  int code = 0;
  {
    COvAPI api;
    if (api.Init(platform::Utf8ToWide(folder + "/home"), L"", L"", false, false) != 0) return 1;
    g_api = &api;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_NotificationToReceivingLoop", "BM_PostAndGetSameSizePayload", 0.5);
    benchmark::Shutdown();
    g_api = nullptr;
    api.Shutdown();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return code;
}
