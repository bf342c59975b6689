// Appending 1,000 live messages to an open one-to-one window (the
// controller's AddMessages through the chat pane into the page of the
// recording host, with the foreground check and flash), beside building
// the same page scripts alone (conversion, JSON, text); target: within 2x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "control/ov_chat_wnd.h"
#include "control/ov_main_wnd.h"
#include "facade/ui_thread_values.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/webview/recording_page_host.h"
#include "view/cef_browser_ui.h"
#include "view/convert_message.h"
#include "view/im_display_ui.h"

namespace {

namespace pui = platform::ui;
using orv::winclient::ui::ctrl::COvChatWnd;
using orv::winclient::ui::view::CIMDisplayUI;

constexpr int kMessages = 1000;

std::vector<CSessionMessage> Messages() {
  std::vector<CSessionMessage> out;
  for (int i = 0; i < kMessages; ++i) {
    CSessionMessage m;
    m.id = 1002;
    m.sender_uid = 1002;
    m.two_person = 1;
    m.name = L"Colleague";
    m.marks.local_id = L"msg-" + std::to_wstring(i + 1) + L"-0";
    m.marks.msg_id = i + 1;
    m.marks.status = SESSION_MESSAGE_DONE;
    m.parts.push_back({MESSAGE_PART_TEXT, L"", L"hello number " + std::to_wstring(i), L""});
    out.push_back(std::move(m));
  }
  return out;
}

void BM_BuildScriptsAlone(benchmark::State& state) {
  const std::vector<CSessionMessage> messages = Messages();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const CSessionMessage& m : messages) {
      std::wstring text;
      if (auto shown = orv::winclient::ui::view::ConvertMessage(m))
        (void)CIMDisplayUI::JsonToText(CIMDisplayUI::MessagesToJson(*shown), text);
      bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_AppendToOpenWindow(benchmark::State& state) {
  auto chat = std::make_shared<COvChatWnd>();
  if (!chat->CreateView(0)) {
    state.SkipWithError("no window");
    return;
  }
  chat->SetSessionID(1002);
  pui::Settle(1000);  // its init runs, handing its view work over
  platform::ui::webview::RecordingPageView* page = nullptr;
  for (auto* p : platform::ui::webview::RecordingPageHost::Views())
    if (p->parent == chat->GetHWND()) page = p;
  if (!page) {
    state.SkipWithError("no page");
    return;
  }
  page->InjectLoadEnd("file:///module-display.html");
  pui::Settle(1000);
  const std::vector<CSessionMessage> messages = Messages();
  chat->AddMessages(messages, false);  // one run outside the timing
  if (page->scripts.size() < static_cast<size_t>(kMessages)) {
    state.SkipWithError("the page got no messages");
    return;
  }
  for (auto _ : state) {
    chat->AddMessages(messages, false);
    state.PauseTiming();
    page->scripts.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  chat->CloseView();
  pui::Settle(1000);
}

BENCHMARK(BM_BuildScriptsAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendToOpenWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pui::InstallBackend(&pui::DefaultHeadlessBackend());
  pui::SetResourcePath(std::string(ORV_BINARY_DIR) + "/skin");
  if (!orv::winclient::ui::view::CefBrowserUI::Initialize()) return 1;
  // The main panel as the recorded main window: the window's init thread
  // hands its view work to this (UI) thread.
  static orv::winclient::ui::ctrl::COvMainWnd main_wnd;
  if (!main_wnd.Create() || !RecordMainWindow(main_wnd.GetHWND())) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_AppendToOpenWindow", "BM_BuildScriptsAlone", 2.0, true);
  benchmark::Shutdown();
  return 0;
}
