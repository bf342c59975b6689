#include "platform/dialog/dialog.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/shell/spawn.h"
#include "platform/ui/message_box.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/waiting.h"

namespace platform {
namespace {

enum class Answer { kNone, kOk, kCancel, kYes, kNo };

// Only the test builds of the programs take an answer from the environment:
// in a program that users run, no variable can say OK to a box unseen.
Answer PresetAnswer() {
#ifdef ORV_DIALOG_TEST_ANSWERS
  const char* value = std::getenv("ORV_DIALOG_ANSWER");
  if (!value) return Answer::kNone;
  if (std::strcmp(value, "ok") == 0) return Answer::kOk;
  if (std::strcmp(value, "yes") == 0) return Answer::kYes;
  if (std::strcmp(value, "no") == 0) return Answer::kNo;
  return Answer::kCancel;
#else
  return Answer::kNone;
#endif
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

void Report(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// Waits for the dialog program. A thread that serves windows (it has a
// dispatcher) waits in the waiting form, so that hand-overs and window
// messages sent to it meanwhile are served; another thread just waits.
int WaitForDialog(int pid, int* status) {
  if (!Dispatcher::Current()) return WaitProcess(pid, -1, status);
  for (;;) {
    const int rc = WaitProcess(pid, 0, status);
    if (rc != kWaitTimedOut) return rc;
    (void)WaitServing([] { return false; }, 20);  // sent messages only, 20 ms a slice
  }
}

// The question with three answers: zenity's extra button prints its label
// and exits with 1 (Cancel exits with 1 and prints nothing); kdialog exits
// with 0, 1 or 2. Cancel when no program can show it.
DialogAnswer RunThreeWayQuestion(const std::string& text, const std::string& caption) {
  if (!HasDisplay()) return DialogAnswer::kCancel;
  std::string program = FindProgram("zenity");
  std::vector<std::string> argv;
  bool kdialog = false;
  if (!program.empty()) {
    argv = {program, "--question", "--no-markup", "--title=" + caption, "--text=" + text,
            "--ok-label=Yes", "--cancel-label=Cancel", "--extra-button=No"};
  } else if (!(program = FindProgram("kdialog")).empty()) {
    argv = {program, "--title", caption, "--yesnocancel", text};
    kdialog = true;
  } else {
    Report(text, caption);
    return DialogAnswer::kCancel;
  }
  std::string out;
  int status = 0;
  if (RunProgramOutput(argv, 24 * 3600 * 1000, &out, &status) != 0 || !WIFEXITED(status)) {
    Report(text, caption);
    return DialogAnswer::kCancel;
  }
  const int code = WEXITSTATUS(status);
  if (code == 0) return DialogAnswer::kYes;
  if (kdialog) return code == 1 ? DialogAnswer::kNo : DialogAnswer::kCancel;
  return code == 1 && out.rfind("No", 0) == 0 ? DialogAnswer::kNo : DialogAnswer::kCancel;
}

// Runs the desktop's dialog program and waits for it. Returns its exit code,
// or -1 when there is no display or no program.
int RunDialogProgram(const std::string& text, const std::string& caption, bool question) {
  if (!HasDisplay()) return -1;
  std::vector<std::string> argv;
  std::string program = FindProgram("zenity");
  if (!program.empty()) {
    argv = {program, question ? "--question" : "--info", "--no-markup", "--title=" + caption,
            "--text=" + text};
    if (question) {
      argv.push_back("--ok-label=OK");
      argv.push_back("--cancel-label=Cancel");
    }
  } else if (!(program = FindProgram("kdialog")).empty()) {
    argv = {program, "--title", caption, question ? "--yesno" : "--msgbox", text};
  } else {
    return -1;
  }
  const int pid = SpawnProcess(argv);
  int status = 0;
  if (pid < 0 || WaitForDialog(pid, &status) != 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption) {
  if (PresetAnswer() != Answer::kNone) {
    Report(text, caption);
    return;
  }
  const int code = RunDialogProgram(text, caption, false);
  if (code != 0 && code != 1) Report(text, caption);  // not shown
}

bool AskOkCancel(const std::string& text, const std::string& caption) {
  const Answer preset = PresetAnswer();
  if (preset != Answer::kNone) {
    Report(text, caption);
    return preset == Answer::kOk || preset == Answer::kYes;
  }
  // 0 is OK, 1 Cancel; anything else means the box could not be shown.
  const int code = RunDialogProgram(text, caption, true);
  if (code != 0 && code != 1) Report(text, caption);
  return code == 0;
}

DialogAnswer AskYesNoCancel(const std::string& text, const std::string& caption) {
  const Answer preset = PresetAnswer();
  if (preset != Answer::kNone) {
    Report(text, caption);
    if (preset == Answer::kOk || preset == Answer::kYes) return DialogAnswer::kYes;
    return preset == Answer::kNo ? DialogAnswer::kNo : DialogAnswer::kCancel;
  }
  return RunThreeWayQuestion(text, caption);
}

void UseDialogsForOffThreadBoxes() {
  ui::SetOffThreadBoxRunner([](const ui::BoxRequest& box) {
    const std::string text = WideToUtf8(box.text);
    const std::string caption = WideToUtf8(box.caption);
    switch (box.buttons) {
      case ui::BoxButtons::kOk:
        ShowMessageBox(text, caption);
        return ui::BoxAnswer::kOk;
      case ui::BoxButtons::kOkCancel:
        return AskOkCancel(text, caption) ? ui::BoxAnswer::kOk : ui::BoxAnswer::kCancel;
      case ui::BoxButtons::kYesNoCancel:
        switch (AskYesNoCancel(text, caption)) {
          case DialogAnswer::kYes: return ui::BoxAnswer::kYes;
          case DialogAnswer::kNo: return ui::BoxAnswer::kNo;
          case DialogAnswer::kCancel: return ui::BoxAnswer::kCancel;
        }
    }
    return ui::BoxAnswer::kCancel;
  });
}

}  // namespace platform
