#pragma once
// Message boxes: a text and caption with an icon and a set of buttons,
// giving the button the user pressed.
//
// On the UI thread (a thread that serves windows) the box is modal through
// RunModal: its owner takes no input while it is open; other windows, the
// tray and hot keys stay live, and hand-overs, posts and timers are served.
// On any other thread the box never touches the UI thread or its backend:
// it runs through the off-thread runner (platform/dialog's boxes, installed
// by the program) and blocks only its caller. Every box is recorded
// (service "box") with thread, owner, text, caption, icon, buttons, answer.
#include <functional>
#include <string>

#include "platform/uithread/window.h"

namespace platform::ui {

enum class BoxIcon { kNone, kInformation, kQuestion, kError };
enum class BoxButtons { kOk, kOkCancel, kYesNoCancel };
enum class BoxAnswer { kOk, kCancel, kYes, kNo };

struct BoxRequest {
  WindowHandle owner = 0;
  std::wstring text, caption;
  BoxIcon icon = BoxIcon::kNone;
  BoxButtons buttons = BoxButtons::kOk;
};

// Blocks until answered (see above). Never fails: a box that cannot be
// shown gives its default (OK for OK only, Cancel otherwise).
BoxAnswer MessageBox(WindowHandle owner, const std::wstring& text, const std::wstring& caption,
                     BoxIcon icon, BoxButtons buttons);

BoxAnswer DefaultAnswer(BoxButtons buttons);
const char* BoxAnswerName(BoxAnswer answer);   // "OK", "Cancel", "Yes", "No"
bool ParseBoxAnswer(const std::string& name, BoxAnswer* answer);  // the names above, any case
const char* BoxIconName(BoxIcon icon);          // "none", "information", "question", "error"
const char* BoxButtonsName(BoxButtons buttons); // "OK", "OKCancel", "YesNoCancel"

// What a backend does on the UI thread: shows the box and answers it. It is
// called inside the modal loop the service runs (the owner already
// disabled); it may run its own nested loop, which must serve the UI
// thread's queue (RunModal).
class BoxHost {
 public:
  virtual ~BoxHost() = default;
  virtual BoxAnswer Run(const BoxRequest& box) = 0;
};
// Null: the headless host (answers from the test's queue, else the default).
void InstallBoxHost(BoxHost* host);

// The box of a thread that serves no windows. Called on that thread; blocks it.
using OffThreadBoxRunner = std::function<BoxAnswer(const BoxRequest& box)>;
// Empty (the start): such a box is logged and takes its default.
void SetOffThreadBoxRunner(OffThreadBoxRunner runner);

}  // namespace platform::ui
