#include "control/ov_view_controller.h"

#include <glog/logging.h>

#include "control/ui_thread_call.h"
#include "platform/threads/thread.h"
#include "view/custom_controls.h"
#include "platform/ui/control.h"
#include "platform/ui/window.h"

namespace orv::winclient::ui::ctrl {

COvViewController::COvViewController(std::string layout) : layout_(std::move(layout)) {}

COvViewController::~COvViewController() {
  JoinInit();
  if (platform::CurrentThreadId() != 0 && View()) {
    view_->SetEventCallback(nullptr);
    view_->DestroyWindow();
  }
  view_ = nullptr;
}

void COvViewController::OnUiThread(const std::function<void()>& work) { RunOnUiThread(work); }

namespace {

// The view of a window whose own view class is not there yet: its layout,
// with every button click reported to the controller as an event named
// after the button.
class CPlainView : public view::CXMLWnd {
 public:
  using CXMLWnd::CXMLWnd;

 protected:
  platform::ui::Control* CreateControl(const std::string& class_name) override {
    return view::CreateCustomControl(class_name, {"CIMList", "CIMTree", "CIMGroupList", "IMHeadImage", "IMTabLayout"});
  }
  bool OnClick(platform::ui::Notify& msg) override {
    if (CXMLWnd::OnClick(msg)) return true;
    if (!msg.sender) return false;
    const std::string& name = msg.sender->GetName();
    const std::wstring event_name(name.begin(), name.end());
    FireEvent(event_name.c_str());
    return true;
  }
};

}  // namespace

view::CXMLWnd* COvViewController::MakeView() { return new CPlainView(layout_); }

bool COvViewController::Create() {
  if (View()) return true;
  view::CXMLWnd* made = MakeView();
  if (!made) return false;
  const platform::WindowHandle handle = made->CreateView(platform::ui::WindowStyle::kPopup, owner_);
  if (handle == 0) {
    // Not deleted here: a window that was made and then failed its layout
    // has already deleted its view in its final message.
    LOG(ERROR) << "COvViewController: the layout " << layout_ << " gives no window";
    return false;
  }
  view_ = made;
  hwnd_ = handle;
  view_->SetEventCallback([this](COvUIEvent& event) { return OnViewEvent(event); });
  return true;
}

bool COvViewController::CreateOwned(platform::WindowHandle owner) {
  owner_ = owner;
  const bool made = Create();
  owner_ = 0;
  return made;
}

view::CXMLWnd* COvViewController::View() {
  if (!view_ || hwnd_ == 0) return nullptr;
  if (platform::ui::Window::FromHandle(hwnd_) != view_) {
    view_ = nullptr;  // its window is gone and the view deleted itself
    return nullptr;
  }
  return view_;
}

bool COvViewController::HasView() {
  bool has = false;
  OnUiThread([&] { has = View() != nullptr; });
  return has;
}

bool COvViewController::IsViewShown() {
  bool shown = false;
  OnUiThread([&] {
    if (view::CXMLWnd* v = View()) shown = v->IsVisible();
  });
  return shown;
}

void COvViewController::ShowView(bool show) {
  OnUiThread([&] {
    view::CXMLWnd* v = View();
    if (!v) return;
    v->ShowWindow(show, show);
    if (show) (void)v->SetWindowPos(platform::ui::ZOrder::kTop, 0, 0, 0, 0,
                                    platform::ui::PosFlag::kNoMove | platform::ui::PosFlag::kNoSize);
  });
}

void COvViewController::SetTitle(const std::wstring& title) {
  OnUiThread([&] {
    if (view::CXMLWnd* v = View()) v->SetWindowText(title);
  });
}

void COvViewController::CenterWindow() {
  OnUiThread([&] {
    if (view::CXMLWnd* v = View()) v->CenterWindow();
  });
}

void COvViewController::CloseView() {
  OnUiThread([&] {
    view::CXMLWnd* v = View();
    if (!v) return;
    v->SetEventCallback(nullptr);
    v->Close(1);
    view_ = nullptr;
  });
}

}  // namespace orv::winclient::ui::ctrl
