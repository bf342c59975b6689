// The sign-in window as a real window under Xvfb: its size read from the X
// server, a saved screenshot checked for structure, typing and Enter through
// XTest, and a password box that shows only mask characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/trace.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/support/screenshot_check.h"
#include "view/login_wnd.h"

namespace {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::testing::ScreenshotCheck;
using orv::winclient::ui::view::CLoginWnd;
using orv::winclient::ui::view::kViewWindowName;
using pui::testing::GtkFixture;

constexpr uint32_t kHeaderBlue = 0x2D6FB7;
constexpr uint32_t kWhite = 0xFFFFFF;

const Json::Value* FindNamed(const Json::Value& node, const std::string& name) {
  if (node["name"].asString() == name) return &node;
  for (const Json::Value& child : node["children"])
    if (const Json::Value* found = FindNamed(child, name)) return found;
  return nullptr;
}

struct LoginWndGuiTest : GtkFixture {
  CLoginWnd* v = nullptr;
  std::vector<std::wstring> fired;

  void SetUp() override {
    GtkFixture::SetUp();
    fs::copy(std::string(ORV_BINARY_DIR) + "/skin", skin,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    v = new CLoginWnd;
    ASSERT_NE(v->Create(0, kViewWindowName, pui::WindowStyle::kPopup, pui::Rect{80, 80, 80, 80}), 0u);
    v->SetEventCallback([this](COvUIEvent& e) {
      fired.push_back(e.name);
      return 0;
    });
    v->ShowWindow(pui::ShowCommand::kShow);
    ASSERT_TRUE(WaitFor([&] { return input->IsMapped(pui::gtk::NativeXWindow(v->GetHWND())); }, 30000));
  }
  void TearDown() override {
    if (v) {
      v->SetEventCallback(nullptr);
      v->DestroyWindow();  // the view deletes itself
    }
    GtkFixture::TearDown();
  }
  pui::Control* C(const char* name) {
    pui::Control* c = v->GetPaintManager().FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  pui::Point Centre(pui::Control* c) {
    const pui::Rect w = XRect(*v), r = c->GetPos();
    return pui::Point{w.left + (r.left + r.right) / 2, w.top + (r.top + r.bottom) / 2};
  }
  size_t Count(const wchar_t* name) {
    size_t n = 0;
    for (const auto& f : fired) n += f == name;
    return n;
  }
  // The columns of the password box that hold dark ink (the text, not the
  // box's grey frame) in a fresh screenshot, the focus elsewhere (no caret):
  // from the first to the last such column.
  int PasswordInkWidth(const std::wstring& password, const std::string& shot_name) {
    v->SetPassword(password, false);
    v->GetPaintManager().SetFocus(C("btn_login"));
    v->PostMessage(pui::WM_NULL);  // the natives follow the model after a message
    std::string text;
    EXPECT_TRUE(WaitFor([&] {
      return pui::gtk::NativeEditState(v->GetHWND(), C("edt_password")->Id(), &text, nullptr, nullptr) &&
             text.size() == password.size();
    }));
    // Both shots with the window active: GTK draws an inactive window's entries in other colours.
    input->Focus(pui::gtk::NativeXWindow(v->GetHWND()));
    EXPECT_TRUE(WaitFor([&] { return pui::Window::GetActiveWindow() == v->GetHWND(); }));
    // GTK may still be drawing the new text into the first shot: the width
    // counts once two shots in a row agree.
    int width = -1;
    for (int i = 0; i < 6; ++i) {
      const int now = InkWidth(Shot(*v, shot_name), C("edt_password")->GetPos());
      if (now == width) break;
      width = now;
    }
    return width;
  }
  // The columns of the box with dark ink, from the first to the last.
  static int InkWidth(const std::string& path, const pui::Rect& r) {
    ScreenshotCheck shot(path);
    EXPECT_TRUE(shot.loaded());
    int first = -1, last = -1;
    for (int x = r.left + 3; x < r.right - 3; ++x) {
      for (int y = r.top + 3; y < r.bottom - 3; ++y) {
        const uint32_t c = shot.At(x, y);
        if (((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return first < 0 ? 0 : last - first + 1;
  }
};

TEST_F(LoginWndGuiTest, TheWindowShowsAtItsLayoutSizeAndPassesTheStructureChecks) {
  const pui::Rect x = XRect(*v);
  EXPECT_EQ(x.Width(), 380);
  EXPECT_EQ(x.Height(), 420);
  std::vector<pui::gtk::FrameText> frame;
  std::string path;
  for (int attempt = 0; attempt < 8 && frame.empty(); ++attempt) {
    v->GetPaintManager().GetRoot()->NeedUpdate();
    pui::CurrentBackend().Invalidate(v->GetHWND());
    path = Shot(*v, "login_window");
    frame = pui::gtk::LastFrameTexts(v->GetHWND());
  }
  ScreenshotCheck shot(path);
  ASSERT_TRUE(shot.loaded());
  EXPECT_EQ(shot.width(), 380);
  EXPECT_EQ(shot.height(), 420);
  // The header's blue left of the title's text, the form's white below it.
  EXPECT_TRUE(shot.ColorAtCentre(pui::Rect{4, 40, 24, 60}, kHeaderBlue)) << std::hex << shot.At(14, 50);
  EXPECT_TRUE(shot.ColorAtCentre(pui::Rect{4, 300, 24, 320}, kWhite)) << std::hex << shot.At(14, 310);
  const pui::Rect title = C("lb_title")->GetPos();
  bool drawn = false;
  for (const auto& t : frame) {
    if (!(t.rect == title)) continue;
    drawn = true;
    EXPECT_EQ(t.text, "ORV");
    EXPECT_EQ(t.unknown_glyphs, 0);
  }
  EXPECT_TRUE(drawn) << "lb_title was not drawn";
  EXPECT_GT(shot.InkCount(title, kHeaderBlue), 20);
}

TEST_F(LoginWndGuiTest, TypingAnAccountAndEnterReachTheControllerThroughTheXServer) {
  pui::Control* account = C("edt_account");
  const pui::Point at = Centre(account);
  input->Click(at.x, at.y);
  ASSERT_TRUE(WaitFor([&] { return v->GetPaintManager().GetFocus() == account; }));
  input->Type("13800000000");
  ASSERT_TRUE(WaitFor([&] { return v->GetAccount() == L"13800000000"; })) << account->GetText();
  EXPECT_EQ(Count(L"btn_acc_change"), 11u);
  EXPECT_EQ(Count(L"btn_login"), 0u);
  input->Key("Return");
  EXPECT_TRUE(WaitFor([&] { return Count(L"btn_login") == 1; }));
}

TEST_F(LoginWndGuiTest, ThePasswordBoxShowsOnlyMaskCharactersAndTheDumpMasksIt) {
  // Mask characters look alike whatever they stand for: eight narrow and
  // eight wide letters take about the same width (eight letters shown as they
  // are would differ by several times). Within one bullet: on a loaded
  // display one shot can still hold the caret or the box's scroll offset.
  PasswordInkWidth(L"xxxxxxxx", "login_password_first");  // focus and hover settle first
  const int narrow = PasswordInkWidth(L"iiiiiiii", "login_password_narrow");
  const int wide = PasswordInkWidth(L"WWWWWWWW", "login_password_wide");
  EXPECT_GT(narrow, 20);
  EXPECT_NEAR(narrow, wide, 10);
  const std::string text = pui::automation::DumpText(*v);
  EXPECT_EQ(text.find("WWWWWWWW"), std::string::npos);
  const Json::Value dumped = pui::automation::Dump(*v);
  const Json::Value* box = FindNamed(dumped["root"], "edt_password");
  ASSERT_NE(box, nullptr) << text;
  EXPECT_EQ((*box)["text"].asString(), pui::trace::kMasked);
}

}  // namespace
