// Start-up's build of the emotion map (the skin's EmotionWnd.xml scanned for
// buttons, then the 467 emoji rows of its table, both directions each) beside
// inserting the same pairs into a std::map; target: the build under 10 ms.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "control/emotion_map.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/skin_window.h"

namespace {

using namespace orv::winclient::ui::ctrl;

const std::string kSkin = std::string(ORV_BINARY_DIR) + "/skin/";

void BM_InsertSamePairs(benchmark::State& state) {
  EmotionMap built;
  InitEmotionMap(platform::Utf8ToWide(kSkin + "EmotionWnd.xml"), built);
  const std::vector<std::pair<std::wstring, std::wstring>> pairs(built.begin(), built.end());
  if (pairs.size() < 934) state.SkipWithError("the skin gave no emoji");
  for (auto _ : state) {
    std::map<std::wstring, std::wstring> map;
    for (const auto& p : pairs) map[p.first] = p.second;
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InitEmotionMap(benchmark::State& state) {
  const std::wstring layout = platform::Utf8ToWide(kSkin + "EmotionWnd.xml");
  for (auto _ : state) {
    EmotionMap map;
    if (!InitEmotionMap(layout, map) || map.size() < 934) state.SkipWithError("no map");
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InsertSamePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitEmotionMap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::ui::SetResourcePath(kSkin);
  FLAGS_minloglevel = google::GLOG_ERROR;  // the build's three INFO lines a round are not measured
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_InitEmotionMap", 10.0);
  reporter.PrintBeside("BM_InitEmotionMap", "BM_InsertSamePairs");
  benchmark::Shutdown();
  return 0;
}
