#pragma once
// The GTK forms of the toolkit's services (menus, boxes, file dialogs, the
// clipboard, drops, hot keys, icons, attention and the tray), installed on the GTK
// thread when the backend is made, and what tests need to see of them.
// Includes no GTK header. Everything here is for the GTK thread.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/attributes.h"
#include "platform/uithread/window.h"

namespace platform::ui::gtk {

// Installs every service host of the GTK backend for the calling thread.
void InstallServiceHosts();

// "&X" marks become GTK's mnemonic "_X", "&&" a literal "&", and a literal
// "_" is doubled so that GTK shows it.
std::string MnemonicLabel(const std::wstring& text);

// The open popup as GTK shows it: each item's label text (without marks)
// and its mnemonic key in lower case (0: none; separators give "" and 0).
struct ShownMenuItem {
  std::string text;
  unsigned mnemonic = 0;
  bool sensitive = true;
  bool checked = false;
};
std::vector<ShownMenuItem> ShownPopupMenu();
// The X window of the open popup (0: none, or not mapped yet).
unsigned long PopupMenuXWindow();
// Where the popup's item `index` is on the screen; false when it is not shown.
bool PopupMenuItemRect(size_t index, Rect* screen);

// The X window of the open box or file dialog (0: none), and whether it has
// the keyboard focus.
unsigned long DialogXWindow();
bool DialogHasFocus();
// Where the open dialog's button with that label is on the screen.
bool DialogButtonRect(const std::string& label, Rect* screen);

}  // namespace platform::ui::gtk
