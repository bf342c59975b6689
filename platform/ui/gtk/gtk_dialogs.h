#pragma once
// Message boxes (GtkMessageDialog) and file dialogs (GtkFileChooserDialog)
// for the services' hosts. Each runs inside RunModal: shown transient for its
// owner but not GTK-modal, so only the owner (disabled by the service) loses
// its input and other windows, the tray and hot keys stay live. An answer
// the automation queued meanwhile answers the open dialog, as it does
// headless. GTK thread only.
#include <gtk/gtk.h>

#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

namespace platform::ui::gtk {

class GtkBoxHost : public BoxHost {
 public:
  BoxAnswer Run(const BoxRequest& box) override;
};

class GtkFileDialogHost : public FileDialogHost {
 public:
  std::optional<std::wstring> Run(const FileDialogRequest& request) override;
};

// The dialog open now (the innermost), or null.
GtkWidget* OpenDialog();

// A filter pattern that matches a file name in any letter case ("*.png" ->
// "*.[pP][nN][gG]"); glob marks are kept.
std::string AnyCasePattern(const std::string& pattern);

}  // namespace platform::ui::gtk
