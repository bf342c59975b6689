// DuiLib::CMenu: a popup menu for a skin window that reports the chosen item
// back to the window as a "menu_click" notification, so views handle menu
// choices in Notify like any other control event. It is a small hidden
// window of its own (class "CMenu", name "CMenuWnd") that runs the popup
// through the toolkit's menu service and deletes itself when it closes.
//
// Use: `auto* m = new DuiLib::CMenu; m->Init(owner, x, y); m->AddItem(...);
// m->Show();` and drop the pointer: from Show on the menu owns itself.
//
// The owner control is held weakly (its manager's id and its own id): a row
// removed while its menu is open, or a closed owner window, gets nothing.
// The notification's sender is a temporary control named like the chosen
// item whose tag is the owner control; it lives only during the notification.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/window.h"

namespace DuiLib {

class CMenu : public platform::ui::Window {
 public:
  // Message 0x500, posted by Show, which starts the popup.
  static constexpr uint32_t kTrackMessage = 0x500;

  // Creates the hidden window: no owner, no activation, 1 x 1 at 0,0.
  CMenu();
  ~CMenu() override;

  std::string GetWindowClassName() const override { return "CMenu"; }

  // Nothing for a null owner (the menu then shows nothing). Otherwise keeps
  // the owner, the point (screen coordinates) and the flag, and clears the
  // items. The flag, which brings the menu to the front first, changes
  // nothing on X, where a popup takes the pointer itself.
  void Init(platform::ui::Control* owner, int x, int y, bool no_foreground = true);
  // Appends an item; its index is the number of items before it.
  void AddItem(const std::string& name, const std::wstring& text, bool checked = false, bool disabled = false);
  // The index of the first item with the name, -1 when none.
  int FindItem(const std::string& name) const;
  // Opens the popup after the current message; a menu without an owner
  // closes (and frees itself) instead.
  void Show();

 protected:
  int64_t HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) override;
  void AfterMessage() override;
  void OnFinalMessage(platform::WindowHandle window) override;

 private:
  struct Item {
    std::string name;
    std::wstring text;
    bool checked = false;
    bool disabled = false;
  };
  void OnNotify(platform::ui::Notify& msg);
  void Track();
  platform::ui::Control* Owner() const;

  platform::ui::PaintManager pm_;
  int chosen_ = -1;
  bool no_foreground_ = true;
  bool has_owner_ = false;
  uint64_t owner_manager_ = 0;  // weak: the owner's manager id ...
  uint64_t owner_id_ = 0;       // ... and the owner's control id
  int x_ = 0, y_ = 0;
  std::vector<Item> items_;
};

}  // namespace DuiLib
