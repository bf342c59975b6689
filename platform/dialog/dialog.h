// Message boxes and confirmations of the small programs (starter, updater).
// Shown with the desktop's dialog program (zenity or kdialog) when a display
// and one of them are there; otherwise the text goes to standard error (the
// callers log it as well) and a confirmation counts as Cancel.
//
// In test builds only (the library platform_dialog_test_answers), the
// environment variable ORV_DIALOG_ANSWER ("ok", "cancel", "yes" or "no")
// answers every box
// without showing it (the text is still written to standard error), so that
// tests choose the user's answer. The programs users run never read it.
#pragma once

#include <string>

namespace platform {

// Both block until the user has answered; on a thread with a dispatcher
// (the UI thread) the messages sent to it are served meanwhile.

// A box with one OK button. Blocks until the user has closed it.
void ShowMessageBox(const std::string& text, const std::string& caption);

// A box with OK and Cancel. Blocks until the user has answered; true for OK.
[[nodiscard]] bool AskOkCancel(const std::string& text, const std::string& caption);

// A question with Yes, No and Cancel. Blocks until the user has answered;
// Cancel when the box cannot be shown. A preset "ok" counts as Yes.
enum class DialogAnswer { kYes, kNo, kCancel };
[[nodiscard]] DialogAnswer AskYesNoCancel(const std::string& text, const std::string& caption);

// Makes these boxes the toolkit's boxes of threads that serve no windows
// (platform/ui/message_box.h). The client calls it once at start-up.
void UseDialogsForOffThreadBoxes();

}  // namespace platform
