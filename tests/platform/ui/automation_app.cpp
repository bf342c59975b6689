// The program the automation socket tests drive: a headless UI thread with
// one view per layout given, serving ORV_UI_AUTOMATION and writing
// ORV_UI_TRACE. It prints "ready" once it serves and ends when its standard
// input closes.
//
//   platform_ui_automation_app --skin DIR --layout T.xml [--layout ...] [--timer-ms N]
//
// Built twice: headless, and as platform_ui_automation_gtk_app on the GTK
// backend (real windows on the display DISPLAY names).
//
// Test-only commands: "test_modal" posts a message whose handler runs a
// modal loop (the way a box opened from a posted message waits), marking
// "modal open" and "modal returned" in the trace; "test_release" ends that
// loop and answers whether it was served inside it.
//
// The services as a client uses them, each outcome marked in the trace:
// buttons "btn_menu" (a popup [A, B checked, C disabled]: "menu <index>"),
// "btn_box" (a Yes/No/Cancel box: "box <answer>") and "btn_file" (an open
// dialog: "file <path>" or "file cancel"); every view is a drop target that
// takes copies ("drop <phase> <n> files"); the first view owns tray icon 1
// ("tray <mouse message> at x,y", the point GetCursorPos gives meanwhile) and
// the hot key Ctrl+Alt+W ("hotkey <id>").
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/automation_server.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/headless/headless_backend.h"
#ifdef ORV_APP_GTK
#include "platform/ui/gtk/gtk_backend.h"
#endif
#include "platform/ui/hotkey.h"
#include "platform/ui/loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/trace.h"
#include "platform/ui/tray.h"
#include "platform/uithread/dispatcher.h"

namespace {

using namespace platform::ui;

constexpr uint32_t kOpenModal = 0x0400 + 7;
constexpr uint32_t kTrayMessage = 0x0400 + 8;
constexpr int kHotKeyId = 7;
bool g_released = false;
int g_modal_depth = 0;

void Mark(const std::string& text) {
  Json::Value v(Json::objectValue);
  v["event"] = "mark";
  v["text"] = text;
  trace::Write(v);
}

// Takes copies of whatever files come; marks each phase.
class MarkingDropTarget : public DropTarget {
 public:
  uint32_t DragEnter(const DragData& d) override { return Marked("enter", d); }
  uint32_t DragOver(const DragData& d) override { return Marked("over", d); }
  void DragLeave() override { Mark("drop leave"); }
  uint32_t Drop(const DragData& d) override { return Marked("drop", d); }

 private:
  static uint32_t Marked(const char* phase, const DragData& d) {
    Mark(std::string("drop ") + phase + " " + std::to_string(d.files.size()) + " files");
    return DropEffect::kCopy;
  }
};

class AppView : public SkinWindow {
 public:
  explicit AppView(std::string layout) : layout_(std::move(layout)) {}
  ~AppView() override { (void)RevokeDropTarget(GetHWND()); }
  std::string GetWindowClassName() const override { return "VADidUdeziruvov"; }
  std::string GetSkinFile() const override { return layout_; }

 protected:
  void InitWindow() override {
    // A view marks what it holds in secret beyond passwords.
    if (Control* c = GetPaintManager().FindControl("lbl_secret")) c->SetSecret(true);
    RegisterDropTarget(GetHWND(), &drops_);
  }
  bool OnClick(platform::ui::Notify& n) override {
    const std::string name = n.sender ? n.sender->GetName() : "";
    if (name == "btn_close") {
      Close();
    } else if (name == "btn_menu") {
      std::vector<MenuItem> items(3);
      items[0].text = L"A";
      items[1].text = L"B";
      items[1].checked = true;
      items[2].text = L"C";
      items[2].disabled = true;
      ShowPopupMenu(GetHWND(), Point{120, 240}, items, [](int index) { Mark("menu " + std::to_string(index)); });
    } else if (name == "btn_box") {
      const BoxAnswer a = MessageBox(GetHWND(), L"Save the draft?", L"Orvane", BoxIcon::kQuestion, BoxButtons::kYesNoCancel);
      Mark(std::string("box ") + BoxAnswerName(a));
    } else if (name == "btn_file") {
      FileDialogRequest request;
      request.owner = GetHWND();
      request.patterns = {L"*.txt"};
      request.must_exist = true;
      const auto path = ShowFileDialog(request);
      Mark("file " + (path ? platform::WideToUtf8(*path) : std::string("cancel")));
    } else {
      return false;
    }
    return true;
  }
  int64_t HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) override {
    if (code == kTrayMessage) {
      const Point at = GetCursorPos();
      Mark("tray " + std::to_string(lparam) + " at " + std::to_string(at.x) + "," + std::to_string(at.y));
    } else if (code == WM_HOTKEY) {
      Mark("hotkey " + std::to_string(wparam));
    } else if (code == kOpenModal) {
      g_released = false;
      ++g_modal_depth;
      Mark("modal open");
      RunModal([] { return g_released; });
      --g_modal_depth;
      Mark("modal returned");
    } else {
      return 0;
    }
    handled = true;
    return 0;
  }

 private:
  std::string layout_;
  MarkingDropTarget drops_;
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
#ifdef ORV_APP_GTK
  gtk::Register();
  std::string error;
  if (!SelectBackend(BackendChoice::kGtk, &error)) return std::fprintf(stderr, "no GTK backend: %s\n", error.c_str()), 1;
#else
  InstallBackend(&DefaultHeadlessBackend());
#endif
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
  const platform::WindowHandle first = views.front()->GetHWND();
  RegisterTestCommands(first);
  TrayIcon icon;
  icon.owner = first;
  icon.id = 1;
  icon.callback_message = kTrayMessage;
  icon.icon_number = 101;
  icon.tooltip = L"Orvane";
  // A backend's tray or key grab may refuse them; the tests of those rows then fail, the others go on.
  if (!TrayAdd(icon)) std::fprintf(stderr, "no tray icon\n");
  if (!RegisterHotKey(first, kHotKeyId, MOD_CONTROL | MOD_ALT, 'W')) std::fprintf(stderr, "no hot key\n");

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
  (void)TrayDelete(first, 1);
  (void)UnregisterHotKey(first, kHotKeyId);
  views.clear();
  automation::StopFromEnvironment();
  (void)platform::WaitThread(watcher, 5000);
  return code;
}
