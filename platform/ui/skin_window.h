#pragma once
// A window whose content is a control tree built from a layout in the skin
// folder, with one paint manager. Every message runs, in this order, through
//   HandleMessage -> HandleCustomMessage(..., handled) -> the per-message
//   operation (OnCreate, OnClose, OnSize, OnSysCommand, OnKeyDown, ...) ->
//   the paint manager's filters (Escape and Enter reach
//   ResponseDefaultKeyEvent) and its input handling -> DefWindowProc,
// each step ending the walk when it marks the message handled. Notifications
// of the tree reach Notify, which routes them by type ("click" to OnClick).
//
// Life cycle: Create -> WM_CREATE -> OnCreate builds the layout (no window
// when it fails) -> InitWindow -> "windowinit" once after the first layout.
// Asynchronous notifications are delivered after each outermost message.
#include <functional>
#include <map>
#include <string>

#include "platform/ui/builder.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Where layouts are found: the skin folder of the program (set once at start-up).
void SetResourcePath(const std::string& folder);
std::string GetResourcePath();

class SkinWindow : public Window {
 public:
  SkinWindow();
  ~SkinWindow() override;

  PaintManager& GetPaintManager() { return pm_; }
  virtual std::string GetSkinFolder() const { return ""; }
  virtual std::string GetSkinFile() const = 0;
  const WindowAttributes& GetLayoutAttributes() const { return layout_; }
  std::string GetLayoutName() const override;

  // Routes notifications of one type to a handler (Notify's default table);
  // a later route for the same type replaces the earlier one.
  void RouteNotify(const std::string& type, std::function<void(Notify&)> handler);

 protected:
  int64_t HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) override;
  void AfterMessage() override;

  virtual int64_t HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled);
  virtual void InitWindow() {}
  // The factory of custom controls while the layout is built; null: none.
  virtual Control* CreateControl(const std::string& class_name);
  virtual void Notify(Notify& msg);
  // Do nothing and answer "not handled" unless a view overrides them.
  virtual bool OnClick(ui::Notify& msg);
  virtual int64_t ResponseDefaultKeyEvent(uint64_t key);

  virtual int64_t OnCreate(uint64_t wparam, int64_t lparam, bool& handled);
  virtual int64_t OnClose(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnDestroy(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnNcActivate(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnNcHitTest(uint64_t wparam, int64_t lparam, bool& handled);
  // lParam: a MinMaxInfo* (size_box.h); the default fills in the layout's limits.
  virtual int64_t OnGetMinMaxInfo(uint64_t wparam, int64_t lparam, bool& handled);
  virtual int64_t OnMouseWheel(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnMouseHover(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnSize(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnChar(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnSysCommand(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnKeyDown(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnKillFocus(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnSetFocus(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnLButtonDown(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnLButtonUp(uint64_t, int64_t, bool& handled) { handled = false; return 0; }
  virtual int64_t OnMouseMove(uint64_t, int64_t, bool& handled) { handled = false; return 0; }

 private:
  PaintManager pm_;
  WindowAttributes layout_;
  std::map<std::string, std::function<void(ui::Notify&)>> routes_;
};

}  // namespace platform::ui
