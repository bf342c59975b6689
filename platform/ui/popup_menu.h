#pragma once
// Popup menus. One popup is open in the process at a time; it is tracked at
// a screen point for an owner window and reports the chosen item's index,
// or -1 when it was dismissed, through `done`, which always runs later on
// the UI thread (never under the caller), exactly once.
//
// An item text marks its mnemonic with "&X"; "&&" is a literal ampersand.
// What the user sees (and the dump shows) is the text without the marks.
//
// Everything here is for the UI thread.
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace platform::ui {

struct MenuItem {
  std::wstring text;
  bool checked = false;
  bool disabled = false;
  bool separator = false;

  static MenuItem Separator() {
    MenuItem m;
    m.separator = true;
    return m;
  }
};

struct MenuText {
  std::wstring shown;     // "撤销(R)" for "撤销(&R)", "A&B" for "A&&B"
  wchar_t mnemonic = 0;   // 'R'; 0 when the text marks none
};
MenuText ParseMenuText(const std::wstring& text);

using MenuDone = std::function<void(int index)>;

// Opens a popup; an open one is dismissed first (its done(-1) is queued
// before anything of the new one). A popup whose owner window is destroyed
// while it is open is dismissed. An owner that names no window, or a list
// without a choosable item, gives done(-1) at once (still later).
void ShowPopupMenu(WindowHandle owner, Point at, std::vector<MenuItem> items, MenuDone done);

// The open popup as the user sees it; null when none is open.
struct OpenMenu {
  uint64_t serial = 0;  // counts popups in the process
  WindowHandle owner = 0;
  Point at;
  std::vector<MenuItem> items;
};
const OpenMenu* CurrentPopupMenu();

// The user's answer to the open popup: an item's index, or -1 (dismiss).
// False (and the popup left open) when no popup is open or the index names
// a separator, a disabled item or no item.
bool FinishPopupMenu(int index);
// Chooses the first item whose shown text (without marks) equals `shown`.
bool ChoosePopupMenuItem(const std::wstring& shown);

// The popup's JSON form (items with text, mnemonic, checked, disabled,
// separator; position; owner); null when none is open.
Json::Value PopupMenuJson();

// What a backend does for popups. Open shows the popup (the user's choice
// comes back through FinishPopupMenu); Close takes it away without an answer.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  virtual void Open(const OpenMenu& menu) = 0;
  virtual void Close(const OpenMenu& menu) = 0;
};
// Null: the headless host (the popup stays open until a test answers it).
void InstallMenuHost(MenuHost* host);

}  // namespace platform::ui
