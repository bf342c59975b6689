#pragma once
// The headless forms of the toolkit's services and the controls a test (or
// the automation socket) answers them with. A headless service never blocks
// on a user: a box or dialog takes the test's queued answer or its default.
#include <optional>
#include <string>

#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

namespace platform::ui {

// ---- Message boxes (UI thread)
// The next box takes this answer; with `expected_text`, only a box with that
// text does (another box then takes its default and counts as unexpected).
void QueueBoxAnswer(BoxAnswer answer, const std::wstring& expected_text = L"");
void ClearBoxAnswers();
size_t QueuedBoxAnswers();
// How long a box or file dialog without a queued answer waits for one
// (served meanwhile) before it takes its default; 0 at start. The automation
// socket raises it while it serves, since its answers arrive as hand-overs.
void SetBoxAnswerWait(int ms);
// Boxes that took their default for lack of a (matching) answer.
int UnexpectedBoxes();
// The headless host's box: serves what waits, then answers.
BoxAnswer RunHeadlessBox(const BoxRequest& box);

// ---- File dialogs (UI thread)
// The next dialog gives this path; nullopt: the user cancels. Without one a
// dialog waits as a box does (SetBoxAnswerWait), then cancels.
void QueueFileAnswer(std::optional<std::wstring> path);
void ClearFileAnswers();
size_t QueuedFileAnswers();
// The headless host's dialog: the queued answer, else cancel. A path that
// does not exist is refused (cancel, one log line) when the file must exist.
std::optional<std::wstring> RunHeadlessFileDialog(const FileDialogRequest& request);

// ---- Clipboard: the in-process store.
ClipboardHost& HeadlessClipboard();

}  // namespace platform::ui
