// The main panel's search results: SetSearchResult with 500 rows beside
// filling the same list through CIMListUI::UpdateItems in the same run, on
// the headless backend (the ratio printed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/skin_window.h"
#include "view/im_list_ui.h"
#include "view/main_wnd.h"

namespace {

namespace pui = platform::ui;
using orv::winclient::ui::view::CIMListUI;
using orv::winclient::ui::view::CMainWnd;

// Five hundred rows with different keys, "1_10000" to "1_10499".
std::vector<CRecentSessionItem> Rows() {
  std::vector<CRecentSessionItem> rows;
  for (int i = 0; i < 500; ++i) {
    CRecentSessionItem item;
    item.key = L"1_" + std::to_wstring(10000 + i);
    item.title = L"联系人" + std::to_wstring(i);
    item.preview = L"最近的一条消息";
    item.time_text = L"10:30";
    // 7919 shares no factor with 500, so the times 1000 to 1499 occur once each but out of order:
    // 1000, 1419, 1338 and so on.
    item.time = static_cast<uint64_t>(1000 + (i * 7919) % 500);
    item.icons = {L"headicon/default.png"};
    rows.push_back(item);
  }
  return rows;
}

// One panel for both benchmarks, made on the first call and kept to the end. The backend and the
// resource path are set before the window is created, and the loop settles before the panel is
// handed out.
CMainWnd* Panel() {
  static CMainWnd* wnd = [] {
    pui::InstallBackend(&pui::DefaultHeadlessBackend());
    pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
    auto* w = new CMainWnd;
    w->CreateView();
    pui::Settle(2000);
    return w;
  }();
  return wnd;
}

void BM_UpdateItems(benchmark::State& state) {
  const auto rows = Rows();
  // Looking up the list, and building the panel if need be, happens before the loop and is not
  // timed.
  auto* list = Panel()->Find<CIMListUI>("imlist_search");
  for (auto _ : state) list->UpdateItems(rows, true);
  state.SetItemsProcessed(state.iterations());
}

void BM_SetSearchResult(benchmark::State& state) {
  const auto rows = Rows();
  CMainWnd* wnd = Panel();
  // Same rows and same flag as the direct call, so the ratio shows what the panel adds. After the
  // first pass the list is already filled.
  for (auto _ : state) wnd->SetSearchResult(rows, true);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_UpdateItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetSearchResult)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintBeside("BM_SetSearchResult", "BM_UpdateItems");
  benchmark::Shutdown();
  return 0;
}
