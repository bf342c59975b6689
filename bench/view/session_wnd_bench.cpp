// Opening a one-to-one chat window headless (the window, its three layouts,
// the chat pane with a page view of the recording host, InitWindow and the
// person card), beside opening a bare window of the backend; target: the
// open under 30 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/common/ratio_reporter.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/window.h"
#include "view/cef_browser_ui.h"
#include "view/chat_wnd.h"

namespace {

namespace pui = platform::ui;
using namespace orv::winclient::ui::view;

const std::string kSkin = std::string(ORV_BINARY_DIR) + "/skin";

// A bare window of the same size, opened and closed the same way: what the
// backend costs before any layout.
void BM_OpenBareWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto* w = new pui::Window;
    if (!w->Create(0, kViewWindowName, pui::WindowStyle::kPopup, pui::Rect{0, 0, 720, 560})) {
      delete w;
      state.SkipWithError("no window");
      break;
    }
    state.PauseTiming();
    w->DestroyWindow();
    pui::Settle(1000);
    delete w;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenChatWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto* view = new CChatWnd;
    if (!view->CreateView()) {
      delete view;
      state.SkipWithError("the chat window did not open");
      break;
    }
    benchmark::DoNotOptimize(view->GetChatLayout());
    state.PauseTiming();
    view->DestroyWindow();  // the view deletes itself
    pui::Settle(1000);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OpenBareWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenChatWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pui::InstallBackend(&pui::DefaultHeadlessBackend());
  pui::SetResourcePath(kSkin);
  if (!CefBrowserUI::Initialize()) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_OpenChatWindow", 30.0);
  reporter.PrintBeside("BM_OpenChatWindow", "BM_OpenBareWindow");
  benchmark::Shutdown();
  return 0;
}
