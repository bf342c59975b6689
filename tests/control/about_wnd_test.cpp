// The About window's controller: what it shows, the links it opens, one
// window at a time, and its own deletion once closed.
#include <gtest/gtest.h>

#include "control/ov_about_wnd.h"
#include "control/ov_version_info.h"
#include "platform/ui/automation.h"
#include "tests/control/small_windows_fixture.h"

namespace orv_test {
namespace {

namespace automation = platform::ui::automation;
using orv::winclient::ui::ctrl::OvVersionInfo;

struct AboutWindow : SmallWindows {
  void SetUp() override {
    SmallWindows::SetUp();
    std::ofstream(dir / "version.ini") << "[VERSION]\nVERSION_NAME=3.2.1 (build 77)\nVERSION_ID=77\n";
    EXPECT_TRUE(OvVersionInfo::GetInstance().LoadVersionInfo(platform::Utf8ToWide((dir / "version.ini").string())));
  }
  // Clicks a button of the open About window.
  void Click(const char* name) {
    CXMLWnd* v = ViewOf(Main().AboutWindow());
    ASSERT_NE(v, nullptr);
    std::string error;
    ASSERT_TRUE(automation::Click(*v, v->Find(name), &error)) << name << ": " << error;
  }
  // Closes the open About window by its button and waits until it is gone.
  void CloseAbout() {
    const platform::WindowHandle h = Main().AboutWindow();
    ASSERT_NE(h, 0u);
    Click("btn_close");
    ASSERT_TRUE(Until([&] { return pui::Window::FromHandle(h) == nullptr; }));
    EXPECT_TRUE(pui::Settle(2000));
    EXPECT_EQ(Main().AboutWindow(), 0u);
  }
};

TEST_F(AboutWindow, ShowsTheLogoAndTheVersionOfTheBuild) {
  ASSERT_EQ(Main().OnAboutApp(), 0);
  CXMLWnd* v = ViewOf(Main().AboutWindow());
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsVisible());
  // Init runs on its own thread and hands its changes to this one.
  EXPECT_TRUE(Until([&] { return Text(v, "lb_app_version") == "3.2.1 (build 77)"; })) << Text(v, "lb_app_version");
  EXPECT_TRUE(Until([&] { return v->Find("ctrl_app_logo")->GetBkImage().file == "logo/orv_logo.png"; }));
  CloseAbout();
}

TEST_F(AboutWindow, OneWindowAtATimeAndANewOneAfterClosing) {
  ASSERT_EQ(Main().OnAboutApp(), 0);
  const platform::WindowHandle first = Main().AboutWindow();
  EXPECT_EQ(Main().OnAboutApp(), 1);
  EXPECT_EQ(Main().AboutWindow(), first);
  CloseAbout();
  ASSERT_EQ(Main().OnAboutApp(), 0);
  const platform::WindowHandle second = Main().AboutWindow();
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // Escape closes it the same way.
  std::string error;
  ASSERT_TRUE(automation::Key(*ViewOf(second), pui::VK_ESCAPE, 0, &error)) << error;
  EXPECT_TRUE(Until([&] { return pui::Window::FromHandle(second) == nullptr; }));
  EXPECT_TRUE(pui::Settle(2000));
  EXPECT_EQ(Main().AboutWindow(), 0u);
}

TEST_F(AboutWindow, TheWebSiteButtonOpensItsTextInTheBrowser) {
  ASSERT_EQ(Main().OnAboutApp(), 0);
  Click("btn_website");
  EXPECT_TRUE(Until([&] { return Opened() == "https://www.orvane.example\n"; })) << Opened();
  CloseAbout();
}

TEST_F(AboutWindow, APanelThatGoesDeletesTheAboutWindowItOpened) {
  auto panel = std::make_unique<COvMainWnd>();
  ASSERT_TRUE(panel->Create());
  ASSERT_EQ(panel->OnAboutApp(), 0);
  const platform::WindowHandle h = panel->AboutWindow();
  EXPECT_TRUE(Until([&] { return Text(ViewOf(h), "lb_app_version") == "3.2.1 (build 77)"; }));
  panel.reset();
  EXPECT_TRUE(pui::Settle(2000));
  EXPECT_EQ(pui::Window::FromHandle(h), nullptr);
}

}  // namespace
}  // namespace orv_test
