// The chat display's page calls: 20 chat messages converted, written as the
// message objects' styled JSON and formatted as the "historyMessage" script
// (target: under 3 ms), beside the conversion alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "view/convert_message.h"
#include "view/im_display_ui.h"

namespace {

using namespace orv::winclient::ui::view;

// Texts with an address now and then, a picture, a card and a system line.
std::vector<CSessionMessage> Screen() {
  std::vector<CSessionMessage> messages(20);
  for (int i = 0; i < 20; ++i) {
    CSessionMessage& m = messages[i];
    m.name = L"同事 " + std::to_wstring(i % 4);
    m.from_me = i % 2;
    m.marks.local_id = L"msg-" + std::to_wstring(500 + i) + L"-0";
    m.marks.status = SESSION_MESSAGE_DONE;
    if (i == 10) {
      m.kind = SESSION_MESSAGE_FILE_CARD;
      for (int p = 0; p < 12; ++p) m.parts.push_back({MESSAGE_PART_FILE, p ? L"" : L"card-1", L"field", L""});
    } else if (i == 19) {
      m.kind = SESSION_MESSAGE_SYSTEM;
      m.parts.push_back({MESSAGE_PART_TEXT, L"", L"张三 joined", L""});
    } else {
      m.parts.push_back({MESSAGE_PART_TEXT, L"", i % 4 ? L"好的，五点见 & <ok>" : L"see https://example.cn/a?b=c", L""});
      if (i % 6 == 0) m.parts.push_back({MESSAGE_PART_IMAGE, L"i" + std::to_wstring(i), L"/x/t.png", L"/x/full.png"});
    }
  }
  return messages;
}

void BM_Convert(benchmark::State& state) {
  const auto messages = Screen();
  for (auto _ : state) {
    DisplayMessageList shown;
    for (const auto& m : messages) shown.push_back(ConvertMessage(m));
    benchmark::DoNotOptimize(shown);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ConvertAndScript(benchmark::State& state) {
  const auto messages = Screen();
  CIMDisplayUI display;  // no page view: the script is built and dropped
  for (auto _ : state) {
    DisplayMessageList shown;
    for (const auto& m : messages) shown.push_back(ConvertMessage(m));
    if (!display.AddHistoryMessages(shown)) state.SkipWithError("no script");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Convert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertAndScript)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_ConvertAndScript", 3.0);
  reporter.PrintBeside("BM_ConvertAndScript", "BM_Convert");
  benchmark::Shutdown();
  return 0;
}
