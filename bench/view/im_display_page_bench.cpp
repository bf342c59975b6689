// The chat display's history on our page in a real WebKit view, under an
// Xvfb of the program's own: "historyMessage" with 200 messages applied,
// timed by the page itself (window.lastHistoryMs, read back through a
// script); target: under 200 ms. Beside it, the round trip of the same call
// (script built, run and answered) as the program sees it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "platform/ui/backend.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/webview/webkit_page_host.h"
#include "tests/support/xvfb_display.h"
#include "view/convert_message.h"
#include "view/im_display_ui.h"

namespace {

using namespace orv::winclient::ui::view;
namespace pui = platform::ui;
namespace webview = platform::ui::webview;
namespace fs = std::filesystem;

constexpr int kMessages = 200;

class DisplayWindow : public pui::SkinWindow {
 public:
  std::string GetWindowClassName() const override { return "BenchDisplay"; }
  std::string GetSkinFile() const override { return "Display.xml"; }
  std::function<void(pui::Notify&)> on_notify;

 protected:
  pui::Control* CreateControl(const std::string& cls) override {
    return cls == "IMDisplay" ? new CIMDisplayUI : nullptr;
  }
  void Notify(pui::Notify& n) override {
    if (on_notify) on_notify(n);
    SkinWindow::Notify(n);
  }
};

CIMDisplayUI* g_display = nullptr;

// Serves the UI thread (GTK and WebKit) until `cond` holds, at most `ms`.
bool Serve(const std::function<bool()>& cond, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond() && std::chrono::steady_clock::now() < until) pui::RunModal(cond, 50);
  return cond();
}

// The page's answer to the script, as JSON text ("" when none came).
std::string Evaluate(const std::string& script) {
  bool done = false;
  std::string json;
  g_display->GetBrowser()->HostedView()->Evaluate(script, [&](const std::string& j) {
    json = j;
    done = true;
  });
  Serve([&] { return done; }, 60000);
  return json;
}

// 200 messages of history: texts (some with an address), and a card and a
// system line in every twenty.
DisplayMessageList History() {
  DisplayMessageList shown;
  for (int i = 0; i < kMessages; ++i) {
    CSessionMessage m;
    m.name = L"同事 " + std::to_wstring(i % 4);
    m.from_me = i % 2;
    m.marks.local_id = L"msg-" + std::to_wstring(1000 + i) + L"-0";
    m.marks.status = SESSION_MESSAGE_DONE;
    if (i % 20 == 10) {
      m.kind = SESSION_MESSAGE_FILE_CARD;
      for (int p = 0; p < 12; ++p)
        m.parts.push_back({MESSAGE_PART_FILE, p ? L"" : L"card-" + std::to_wstring(i), L"field", L""});
    } else if (i % 20 == 19) {
      m.kind = SESSION_MESSAGE_SYSTEM;
      m.parts.push_back({MESSAGE_PART_TEXT, L"", L"张三 joined", L""});
    } else {
      m.parts.push_back({MESSAGE_PART_TEXT, L"", i % 4 ? L"好的，五点见 & <ok>" : L"see https://example.cn/a?b=c", L""});
    }
    shown.push_back(ConvertMessage(m));
  }
  return shown;
}

// Empties the page's list, so that every round applies the same history.
void ClearPage() { (void)Evaluate("document.getElementById('messages').textContent='';window.lastHistoryMs=-1;1"); }

// One round: the page emptied (not timed), then the history applied; the
// page's own time of it in ms, negative when the page did not apply it.
double ApplyHistory(benchmark::State& state, const DisplayMessageList& history) {
  state.PauseTiming();
  ClearPage();
  state.ResumeTiming();
  if (!g_display->AddHistoryMessages(history)) return -1;
  return std::atof(Evaluate("window.lastHistoryMs").c_str());
}

void BM_HistoryOnThePage(benchmark::State& state) {
  const DisplayMessageList history = History();
  for (auto _ : state) {
    const double ms = ApplyHistory(state, history);
    const std::string count = Evaluate("document.querySelectorAll('#messages > .msg').length");
    if (ms < 0 || std::atoi(count.c_str()) != kMessages) return state.SkipWithError("the page did not apply it");
    state.SetIterationTime(ms / 1000);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_HistoryRoundTrip(benchmark::State& state) {
  const DisplayMessageList history = History();
  for (auto _ : state) {
    if (ApplyHistory(state, history) < 0) return state.SkipWithError("the page did not apply it");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_HistoryOnThePage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRoundTrip)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pui::SetLogSink([](pui::LogLevel, const std::string&) {});
  orv::testing::XvfbDisplay display;
  std::string error;
  if (!display.Start(&error)) {
    std::fprintf(stderr, "no Xvfb: %s\n", error.c_str());
    return 1;
  }
  pui::gtk::Register();
  if (!pui::SelectBackend(pui::BackendChoice::kGtk, &error)) {
    std::fprintf(stderr, "no GTK backend: %s\n", error.c_str());
    return 1;
  }
  webview::webkit::Register();
  if (!CefBrowserUI::Initialize()) {
    std::fprintf(stderr, "no page host\n");
    return 1;
  }
  // Our page from the build tree, in the module folder beside the skin's.
  const fs::path install = fs::path(display.folder()) / "install";
  fs::create_directories(install / "skin");
  fs::copy(std::string(ORV_BINARY_DIR) + "/module", install / "module",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(install / "skin" / "Display.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Window size=\"600,480\">"
         "<VerticalLayout><IMDisplay name=\"im_msg_display\"/></VerticalLayout></Window>";
  pui::SetResourcePath((install / "skin").string() + "/");
  {
    DisplayWindow window;
    bool loaded = false;
    window.on_notify = [&](pui::Notify& n) { loaded = loaded || n.type == DUI_MSGTYPE_IMDISPLAY_INITE; };
    if (window.Create(0, "BenchDisplay", pui::WindowStyle::kPopup, pui::Rect{0, 0, 0, 0}) == 0) {
      std::fprintf(stderr, "no window\n");
      return 1;
    }
    window.ShowWindow(pui::ShowCommand::kShow);
    g_display = static_cast<CIMDisplayUI*>(window.GetPaintManager().FindControl("im_msg_display"));
    if (g_display == nullptr || !Serve([&] { return loaded; }, 120000)) {
      std::fprintf(stderr, "the page never loaded\n");
      return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTime("BM_HistoryOnThePage", 200.0);
    reporter.PrintBeside("BM_HistoryRoundTrip", "BM_HistoryOnThePage");
    benchmark::Shutdown();
    g_display = nullptr;
    window.DestroyWindow();
    // The last page view takes WebKit's processes with it.
    Serve([] { return webview::CurrentPageHost()->LiveViews() == 0 && webview::webkit::HelperProcessCount() == 0; },
          30000);
  }
  return 0;
}
