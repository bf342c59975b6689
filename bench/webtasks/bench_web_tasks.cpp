// The web tasks beside the pauses they are specified with: a display command
// from a Node page to its bytes on a pseudo-terminal beside the 50 ms pause
// after each write (target: at most 60 ms, a ratio of 1.2), and one round of
// the second queue's watch over 20 documents (the held test of each and the
// 100 ms pause after it) beside 20 bare pauses (target: 2.5 s, 1.25).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../common/ratio_reporter.h"
#include "platform/shell/document_launch.h"
#include "pty_log.h"
#include "web_task_harness.h"
#include "../../tests/platform/test_temp_dir.h"

namespace {

TestTempDir* g_dir = nullptr;
std::unique_ptr<orvtest::PtyLog> g_pty;
std::unique_ptr<orvtest::WebTaskHarness> g_client;

void BM_DisplayPause(benchmark::State& st) {
  for (auto _ : st) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
BENCHMARK(BM_DisplayPause)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DisplayCommandToPty(benchmark::State& st) {
  size_t seen = g_pty->WaitBytes(0, 0).size();
  for (auto _ : st) {
    if (!g_client->Send("p", 18, std::string(R"({"mode":2})"))) st.SkipWithError("not sent");
    seen += 3;
    if (g_pty->WaitBytes(seen, 20000).size() < seen) st.SkipWithError("no bytes");
  }
}
BENCHMARK(BM_DisplayCommandToPty)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TwentyPauses(benchmark::State& st) {
  for (auto _ : st)
    for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
BENCHMARK(BM_TwentyPauses)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WatchRoundOfTwentyDocuments(benchmark::State& st) {
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back(g_dir->File("doc" + std::to_string(i) + ".txt"));
    TestTempDir::Write(files.back(), "x");
  }
  for (auto _ : st)
    for (const std::string& f : files) {
      benchmark::DoNotOptimize(platform::IsDocumentHeld(f, nullptr));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
BENCHMARK(BM_WatchRoundOfTwentyDocuments)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TestTempDir dir;
  g_dir = &dir;
  g_pty = std::make_unique<orvtest::PtyLog>(dir.File("ttyS1"));
  g_client = std::make_unique<orvtest::WebTaskHarness>(
      std::map<std::string, std::string>{{"CUSTOMER_DISPLAY_DEVICE", dir.File("ttyS1")}},
      std::vector<uiadaptor::LogonCompanyData>{{123, 0, "A", "https://oa123.test"}});
  if (!g_pty->ok() || !g_client->ok() || !g_client->ConnectPage("p", 123, "https://oa123.test")) {
    std::fprintf(stderr, "bench_web_tasks: the client could not be started: %s\n", g_client->error().c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_DisplayCommandToPty", "BM_DisplayPause", 1.2, true);
  reporter.PrintRatio("BM_WatchRoundOfTwentyDocuments", "BM_TwentyPauses", 1.25, true);
  g_client.reset();
  g_pty.reset();
  return 0;
}
