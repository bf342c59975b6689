// The part every long-lived window controller shares: one view (a skin
// window of its layout) made on the UI thread, shown, titled and closed
// through the controller from any thread. Calls from other threads are
// handed to the UI thread (CUIRunableObject) and wait for it there.
//
// The view deletes itself when its window is destroyed; the controller keeps
// the handle and looks the view up by it, so it never reaches a freed view.
#pragma once

#include <string>

#include "facade/ov_base_wnd.h"
#include "facade/ov_ui_event.h"
#include "view/xml_wnd.h"

namespace orv::winclient::ui::ctrl {

class COvViewController : public COvBaseWnd {
 public:
  explicit COvViewController(std::string layout);
  // Joins a pending init first, then closes a view still open.
  ~COvViewController() override;

  // UI thread: makes the hidden view and installs the event callback.
  // False when the layout cannot be built.
  virtual bool Create();
  // Create with the view's window owned by `owner` (it goes with its owner).
  bool CreateOwned(platform::WindowHandle owner);
  // Shows the view and brings it to the front (true), or hides it.
  virtual void ShowView(bool show);
  void SetTitle(const std::wstring& title);
  void CenterWindow() override;
  // The quit's close: the event callback is removed, the view is asked to
  // close with result 1 and forgotten. Nothing when it is gone already.
  void CloseView();
  bool HasView();
  bool IsViewShown();

  // UI thread: the live view, or null once its window is gone.
  view::CXMLWnd* View();
  const std::string& Layout() const { return layout_; }

 protected:
  // The view to make; the base makes a plain view of the layout.
  virtual view::CXMLWnd* MakeView();
  // The view's events (UI thread); the answer goes back to the view.
  virtual int OnViewEvent(COvUIEvent&) { return 0; }
  // Runs `work` on the UI thread (now when called there).
  static void OnUiThread(const std::function<void()>& work);

 private:
  std::string layout_;
  platform::WindowHandle owner_ = 0;  // UI thread; the owner of the next view made
  view::CXMLWnd* view_ = nullptr;  // UI thread; valid only while hwnd_ names a window
};

}  // namespace orv::winclient::ui::ctrl
