// The program the automation socket tests drive: a headless UI thread with
// one view per layout given, serving ORV_UI_AUTOMATION and writing
// ORV_UI_TRACE. It prints "ready" once it serves and ends when its standard
// input closes.
//
//   platform_ui_automation_app --skin DIR --layout T.xml [--layout ...] [--timer-ms N]
//
// Test-only commands: "test_modal" posts a message whose handler runs a
// modal loop (the way a box opened from a posted message waits), marking
// "modal open" and "modal returned" in the trace; "test_release" ends that
// loop and answers whether it was served inside it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/automation_server.h"
#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/trace.h"
#include "platform/uithread/dispatcher.h"

namespace {

using namespace platform::ui;

constexpr uint32_t kOpenModal = 0x0400 + 7;
bool g_released = false;
int g_modal_depth = 0;

void Mark(const std::string& text) {
  Json::Value v(Json::objectValue);
  v["event"] = "mark";
  v["text"] = text;
  trace::Write(v);
}

class AppView : public SkinWindow {
 public:
  explicit AppView(std::string layout) : layout_(std::move(layout)) {}
  std::string GetWindowClassName() const override { return "VADidUdeziruvov"; }
  std::string GetSkinFile() const override { return layout_; }

 protected:
  void InitWindow() override {
    // A view marks what it holds in secret beyond passwords.
    if (Control* c = GetPaintManager().FindControl("lbl_secret")) c->SetSecret(true);
  }
  bool OnClick(platform::ui::Notify& n) override {
    if (!n.sender || n.sender->GetName() != "btn_close") return false;
    Close();
    return true;
  }
  int64_t HandleCustomMessage(uint32_t code, uint64_t, int64_t, bool& handled) override {
    if (code != kOpenModal) return 0;
    handled = true;
    g_released = false;
    ++g_modal_depth;
    Mark("modal open");
    RunModal([] { return g_released; });
    --g_modal_depth;
    Mark("modal returned");
    return 0;
  }

 private:
  std::string layout_;
};

void RegisterTestCommands(platform::WindowHandle first) {
  automation::CommandRow open;
  open.name = "test_modal";
  open.handler = [first](const automation::Request&) {
    platform::PostWindowMessage(first, kOpenModal, 0, 0);
    return automation::Answer::Ok();
  };
  automation::RegisterCommand(open);
  automation::CommandRow release;
  release.name = "test_release";
  release.handler = [](const automation::Request&) {
    Json::Value v(Json::objectValue);
    v["in_modal"] = g_modal_depth > 0;
    g_released = true;
    return automation::Answer::Ok(v);
  };
  automation::RegisterCommand(release);
}

}  // namespace

int main(int argc, char** argv) {
  std::string skin;
  std::vector<std::string> layouts;
  int timer_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--skin") skin = argv[i + 1];
    else if (flag == "--layout") layouts.push_back(argv[i + 1]);
    else if (flag == "--timer-ms") timer_ms = std::atoi(argv[i + 1]);
    else return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
  }
  if (skin.empty() || layouts.empty()) return std::fprintf(stderr, "usage: --skin DIR --layout FILE...\n"), 2;

  platform::Dispatcher dispatcher;
  InstallBackend(&DefaultHeadlessBackend());
  SetResourcePath(skin);
  automation::StartFromEnvironment();

  std::vector<std::unique_ptr<AppView>> views;
  for (const std::string& layout : layouts) {
    auto view = std::make_unique<AppView>(layout);
    if (!view->Create(0, "VADidUdeziruvov", WindowStyle::kPopup)) return std::fprintf(stderr, "no window\n"), 1;
    view->ShowWindow(ShowCommand::kShow);
    views.push_back(std::move(view));
  }
  if (timer_ms > 0) views.front()->SetTimer(1, static_cast<uint32_t>(timer_ms));
  RegisterTestCommands(views.front()->GetHWND());

  // The end of standard input quits the UI thread.
  const platform::ThreadId ui = platform::CurrentThreadId();
  const platform::ThreadId watcher = platform::StartThread([ui] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    platform::PostQuitToThread(ui, 0);
  });
  std::printf("ready\n");
  std::fflush(stdout);
  const int code = Run();
  views.clear();
  automation::StopFromEnvironment();
  (void)platform::WaitThread(watcher, 5000);
  return code;
}
