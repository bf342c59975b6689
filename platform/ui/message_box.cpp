/*
 * Shows a message box by one of two paths, chosen by whether the calling thread has a dispatcher.
 * With one, the owner is disabled and the thread's installed host, or the headless box, gives the
 * answer; without one, a copy of the shared runner is called and no window is touched. Both paths
 * replace an answer that does not fit the buttons by the default, and record the box once when it
 * opens and once when it is answered.
 */
#include "platform/ui/message_box.h"

#include <mutex>

#include "platform/codepage/utf8.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/service_log.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/window.h"
#include "platform/uithread/dispatcher.h"

namespace platform::ui {
namespace {

std::mutex g_runner_mu;
OffThreadBoxRunner g_runner;  // guarded by g_runner_mu

// One slot per thread, returned by reference so that it can be read and set; a host serves only
// boxes of the thread that installed it.
BoxHost*& InstalledHost() {
  thread_local BoxHost* host = nullptr;  // the UI thread's
  return host;
}

Json::Value BoxJson(const BoxRequest& box) {
  Json::Value e;
  e["owner"] = static_cast<Json::UInt64>(box.owner);
  e["text"] = WideToUtf8(box.text);
  e["caption"] = WideToUtf8(box.caption);
  e["icon"] = BoxIconName(box.icon);
  e["buttons"] = BoxButtonsName(box.buttons);
  return e;
}

// Tells whether the button set offers the answer: kYes fits only kYesNoCancel, and kOk fits the
// other two sets.
bool Fits(BoxButtons buttons, BoxAnswer a) {
  switch (buttons) {
    case BoxButtons::kOk: return a == BoxAnswer::kOk;
    case BoxButtons::kOkCancel: return a == BoxAnswer::kOk || a == BoxAnswer::kCancel;
    case BoxButtons::kYesNoCancel: return a != BoxAnswer::kOk;
  }
  return false;
}

}  // namespace

BoxAnswer DefaultAnswer(BoxButtons buttons) {
  return buttons == BoxButtons::kOk ? BoxAnswer::kOk : BoxAnswer::kCancel;
}

const char* BoxAnswerName(BoxAnswer a) {
  switch (a) {
    case BoxAnswer::kOk: return "OK";
    case BoxAnswer::kCancel: return "Cancel";
    case BoxAnswer::kYes: return "Yes";
    case BoxAnswer::kNo: return "No";
  }
  return "Cancel";
}

bool ParseBoxAnswer(const std::string& name, BoxAnswer* answer) {
  std::string n;
  // Lowers ASCII letters only, whatever the locale. An unknown name leaves *answer as it was.
  for (char c : name) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (n == "ok") *answer = BoxAnswer::kOk;
  else if (n == "cancel") *answer = BoxAnswer::kCancel;
  else if (n == "yes") *answer = BoxAnswer::kYes;
  else if (n == "no") *answer = BoxAnswer::kNo;
  else return false;
  return true;
}

const char* BoxIconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kNone: return "none";
    case BoxIcon::kInformation: return "information";
    case BoxIcon::kQuestion: return "question";
    case BoxIcon::kError: return "error";
  }
  return "none";
}

const char* BoxButtonsName(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::kOk: return "OK";
    case BoxButtons::kOkCancel: return "OKCancel";
    case BoxButtons::kYesNoCancel: return "YesNoCancel";
  }
  return "OK";
}

BoxAnswer MessageBox(WindowHandle owner, const std::wstring& text, const std::wstring& caption, BoxIcon icon,
                     BoxButtons buttons) {
  const BoxRequest box{owner, text, caption, icon, buttons};
  Json::Value e = BoxJson(box);

  if (!Dispatcher::Current()) {
    // Not the UI thread: nothing here may touch the windows or the backend.
    OffThreadBoxRunner runner;
    {
      // Copied under the lock and called without it, so a runner that blocks for long does not
      // hold up other threads' boxes or SetOffThreadBoxRunner.
      std::lock_guard<std::mutex> lock(g_runner_mu);
      runner = g_runner;
    }
    e["off_thread"] = true;
    RecordServiceUse("box", "open", e);
    BoxAnswer a = DefaultAnswer(buttons);
    if (runner) {
      const BoxAnswer given = runner(box);
      if (Fits(buttons, given)) a = given;
    } else {
      Log(LogLevel::kWarning, "message box without a runner off the UI thread: " + WideToUtf8(caption) + ": " +
                                  WideToUtf8(text));
    }
    e["answer"] = BoxAnswerName(a);
    RecordServiceUse("box", "answered", e);
    return a;
  }

  RecordServiceUse("box", "open", e);
  // Only the owner is disabled; a window that was disabled already stays so.
  Window* w = Window::FromHandle(owner);
  // Remembers who disabled the owner. A second box on the same owner finds it disabled and leaves
  // it so, and the first box enables it at its end.
  const bool disabled_here = w && w->IsEnabled();
  if (disabled_here) w->EnableWindow(false);
  BoxHost* host = InstalledHost();
  BoxAnswer a = host ? host->Run(box) : RunHeadlessBox(box);
  if (!Fits(buttons, a)) a = DefaultAnswer(buttons);
  // Looked up again by handle, because the window may have been destroyed while the box was open
  // and w would then dangle.
  if (disabled_here)
    if (Window* still = Window::FromHandle(owner)) still->EnableWindow(true);
  e["answer"] = BoxAnswerName(a);
  RecordServiceUse("box", "answered", e);
  return a;
}

void InstallBoxHost(BoxHost* host) { InstalledHost() = host; }

// A box already open goes on with the runner it copied; the new one serves later boxes.
void SetOffThreadBoxRunner(OffThreadBoxRunner runner) {
  std::lock_guard<std::mutex> lock(g_runner_mu);
  g_runner = std::move(runner);
}

}  // namespace platform::ui
