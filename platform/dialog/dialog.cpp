#include "platform/dialog/dialog.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/shell/spawn.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/waiting.h"

namespace platform {
namespace {

enum class Answer { kNone, kOk, kCancel };

// Only the test builds of the programs take an answer from the environment:
// in a program that users run, no variable can say OK to a box unseen.
Answer PresetAnswer() {
#ifdef ORV_DIALOG_TEST_ANSWERS
  const char* value = std::getenv("ORV_DIALOG_ANSWER");
  if (!value) return Answer::kNone;
  if (std::strcmp(value, "ok") == 0) return Answer::kOk;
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
    return preset == Answer::kOk;
  }
  // 0 is OK, 1 Cancel; anything else means the box could not be shown.
  const int code = RunDialogProgram(text, caption, true);
  if (code != 0 && code != 1) Report(text, caption);
  return code == 0;
}

}  // namespace platform
