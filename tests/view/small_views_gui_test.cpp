// Two small windows as real windows under Xvfb: the settings window at its
// layout's size takes real clicks on a check box (the controller's veto puts
// the box back) and a real Escape; the message preview grows on the X server
// with its bottom edge kept and hides itself once the real pointer leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/view/unread_sessions.h"
#include "view/message_preview_wnd.h"
#include "view/setting_wnd.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using namespace orv::winclient::ui::view;
using pui::testing::GtkFixture;

struct SmallWindows : GtkFixture {
  std::vector<std::wstring> events;
  int answer = 0;

  void SetUp() override {
    GtkFixture::SetUp();
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // A view shown at (x, y) in its layout's size, once the server maps it.
  template <typename V>
  V* Show(int x, int y) {
    auto* v = new V;
    EXPECT_NE(v->Create(0, kViewWindowName, pui::WindowStyle::kPopup, pui::Rect{x, y, x, y}), 0u);
    v->SetEventCallback([this](COvUIEvent& e) {
      events.push_back(e.name);
      return answer;
    });
    v->ShowWindow(pui::ShowCommand::kShow);
    EXPECT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(v->GetHWND())); }, 30000));
    return v;
  }
  static void CloseNow(CXMLWnd* v) {
    v->SetEventCallback(nullptr);
    v->DestroyWindow();  // the view deletes itself
  }
  // Clicks the middle of a control with the real pointer.
  void ClickOn(CXMLWnd& v, const std::string& name) {
    v.GetPaintManager().UpdateLayoutIfNeeded();
    const pui::Rect r = v.Find(name)->GetPos();
    const pui::Rect w = XRect(v);
    input->Click(w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2);
  }
};

TEST_F(SmallWindows, SettingsTakeRealClicksAndTheControllersVeto) {
  auto* v = Show<CSettingWnd>(120, 90);
  const pui::Size size = v->GetLayoutAttributes().size;
  EXPECT_TRUE(WaitXRect(*v, pui::Rect{120, 90, 120 + size.cx, 90 + size.cy}));
  auto* refused = v->Find<pui::CheckBox>("chk_auto_login");
  auto* taken = v->Find<pui::CheckBox>("chk_auto_update");
  ASSERT_TRUE(refused && taken);

  answer = 1;  // refused: the box shows its old state
  ClickOn(*v, "chk_auto_login");
  EXPECT_TRUE(WaitFor([&] { return events.size() == 1; }));
  EXPECT_FALSE(refused->GetCheck());
  answer = 0;  // another box (the same place twice would be a double click)
  ClickOn(*v, "chk_auto_update");
  EXPECT_TRUE(WaitFor([&] { return events.size() == 2; }));
  EXPECT_TRUE(taken->GetCheck());
  EXPECT_EQ(events, (std::vector<std::wstring>{L"chk_change", L"chk_change"}));

  // Escape asks the controller, which lets the window hide.
  input->Focus(pui::gtk::NativeXWindow(v->GetHWND()));
  input->Key("Escape");
  EXPECT_TRUE(WaitFor([&] { return events.size() == 3; }));
  EXPECT_EQ(events.back(), L"btn_close");
  EXPECT_TRUE(WaitFor([&] { return !v->IsVisible(); }));
  CloseNow(v);
}

TEST_F(SmallWindows, PreviewGrowsUpwardsOnTheServerAndHidesOnceThePointerLeaves) {
  auto* v = Show<CMessagePreviewWnd>(300, 200);
  const pui::Rect start = XRect(*v);
  // The process's "rows applied last" is 0 here: nine sessions apply eight.
  v->UpdateList(orv::testing::UnreadSessions(9), true);
  const int height = 8 * 58 + CMessagePreviewWnd::kFrameHeight;
  EXPECT_TRUE(WaitXRect(*v, pui::Rect{start.left, start.bottom - height, start.right, start.bottom}))
      << XRect(*v).top << " " << XRect(*v).bottom;

  // The pointer on the popup keeps it; off it, the next tick fires "btn_close" once.
  const pui::Rect shown = XRect(*v);
  input->MoveTo(shown.left + 20, shown.top + 10);
  v->StartAutoHide();
  WaitFor([] { return false; }, 1200);
  EXPECT_TRUE(events.empty());
  input->MoveTo(shown.right + 200, shown.bottom - 10);
  EXPECT_TRUE(WaitFor([&] { return !events.empty(); }));
  WaitFor([] { return false; }, 1200);
  EXPECT_EQ(events, std::vector<std::wstring>{L"btn_close"});
  CloseNow(v);
}

}  // namespace
