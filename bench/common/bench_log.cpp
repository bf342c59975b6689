// The business logger's cost: a call with no output configured against one
// snprintf of the same text (target: at most 1.5 times), and lines per second
// with the log file open.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/log_manager.h"
#include "ratio_reporter.h"
#include "bench_dir.h"

namespace {

const char kName[] = "uiadaptor::UIAdaptor::SendMessageToUid";

void BM_Snprintf(benchmark::State& state) {
  char buf[40000];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "Interface: '%s' enter uid=%d session=%d", kName, ++i, 77);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Snprintf);

void BM_LogOff(benchmark::State& state) {
  CloseLog();
  SetLogToDebugView(false);
  int i = 0;
  for (auto _ : state) WriteLevelLog(0, "Interface: '%s' enter uid=%d session=%d", kName, ++i, 77);
}
BENCHMARK(BM_LogOff);

void BM_LogFileLines(benchmark::State& state) {
  const std::string dir = MakeBenchDir("orv-bench-log");
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  SetLogBaseDir(dir);
  OpenLog();
  int i = 0;
  for (auto _ : state) WriteLevelLog(0, "Interface: '%s' enter uid=%d session=%d", kName, ++i, 77);
  state.SetItemsProcessed(state.iterations());
  CloseLog();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LogFileLines);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_LogOff", "BM_Snprintf", 1.5, /*time_ratio=*/true);
  benchmark::Shutdown();
  return 0;
}
