// The settings window's controller on the real settings files and the real
// autostart entry: the boxes follow the files at every opening, a click
// writes its one setting at once, and a failed autorun change puts the box back.
#include <gtest/gtest.h>

#include <string>

#include "control/ov_setting_manager.h"
#include "control/ov_setting_wnd.h"
#include "platform/shell/autostart.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "tests/control/small_windows_fixture.h"
#include "tests/control/temp_folder.h"

namespace orv_test {
namespace {

namespace automation = platform::ui::automation;
using control_test::ReadText;
using orv::winclient::ui::ctrl::COvSettingManager;
using orv::winclient::ui::ctrl::COvSettingWnd;

// Every test gets its own controller, while the COvSettingManager it works on is one instance for
// the whole process. SetUp therefore points that manager at two files in the test's folder, and
// TearDown points it elsewhere before the folder is deleted.
struct SettingWindow : SmallWindows {
  COvSettingWnd controller;
  std::string app_file, user_file;

  void SetUp() override {
    SmallWindows::SetUp();
    // On an XDG desktop, autostart entries live under this folder, so the redirection keeps the
    // autorun tests off the entries of whoever runs them. It has to follow the base SetUp, which
    // fills in `dir`.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The user file sits one folder deeper than the application file, and opening a file for
    // writing does not create missing folders.
    fs::create_directories(dir / "7");
    app_file = (dir / "setting.ini").string();
    user_file = (dir / "7" / "setting.ini").string();
    COvSettingManager& s = COvSettingManager::GetInstance();
    (void)s.LoadAppSetting(platform::Utf8ToWide(app_file));
    (void)s.LoadUserSetting(platform::Utf8ToWide(user_file));
    ASSERT_TRUE(controller.Create());
  }
  void TearDown() override {
    // The view goes first and the loop settles, so nothing pending still uses the settings when
    // the manager leaves these files and the base TearDown removes them.
    controller.CloseView();
    EXPECT_TRUE(pui::Settle(2000));
    COvSettingManager& s = COvSettingManager::GetInstance();
    (void)s.LoadAppSetting(L"");
    (void)s.LoadUserSetting(L"");
    unsetenv("XDG_CONFIG_HOME");
    SmallWindows::TearDown();
  }
  // As the main panel's "btn_setting" opens it.
  void Open() {
    // Tests call this again on a window that is hidden or even still shown, and rely on the
    // sequence to bring the boxes up to date.
    controller.StartInit(false);
    controller.CenterWindow();
    controller.ShowView(true);
    EXPECT_TRUE(pui::Settle(2000));
  }
  // Null when the controller's handle leads to no CXMLWnd, so callers have to check the result.
  pui::CheckBox* Box(const char* name) {
    CXMLWnd* v = ViewOf(controller.GetHWND());
    return v ? v->Find<pui::CheckBox>(name) : nullptr;
  }
  // A box that is not found counts as unticked but also records a failure. Without that,
  // EXPECT_FALSE(Checked(...)) would pass for a misspelt name.
  bool Checked(const char* name) {
    pui::CheckBox* b = Box(name);
    EXPECT_NE(b, nullptr) << name;
    return b && b->GetCheck();
  }
  // A fatal assertion here leaves only this helper, and the calling test runs on. The Settle at
  // the end lets the click's effects finish before the test looks at files or boxes.
  void Click(const char* name) {
    std::string error;
    CXMLWnd* v = ViewOf(controller.GetHWND());
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(automation::Click(*v, Box(name), &error)) << name << ": " << error;
    EXPECT_TRUE(pui::Settle(2000));
  }
  // Both files in one string with a separator between them, so that a single comparison notices a
  // change in either.
  std::string Files() { return ReadText(app_file) + "--\n" + ReadText(user_file); }
};

TEST_F(SettingWindow, EachOpeningShowsTheSettingsAsTheyAreNow) {
  Open();
  // The first-run and per-user defaults; no autostart entry yet.
  EXPECT_FALSE(Checked("chk_auto_run"));
  EXPECT_FALSE(Checked("chk_auto_login"));
  EXPECT_TRUE(Checked("chk_auto_update"));
  EXPECT_TRUE(Checked("chk_auto_report_error"));

  // Changed behind the window (the sign-in writes AUTO_LOGIN, for one).
  COvSettingManager& s = COvSettingManager::GetInstance();
  // The setters answer 1 for success. Each of the three values is the opposite of what the boxes
  // showed above, so a box left stale fails below.
  EXPECT_EQ(s.SetAutoLogin(true), 1);
  EXPECT_EQ(s.SetAutoUpdate(false), 1);
  EXPECT_EQ(s.SetAutorun(true), 1);
  // The window is hidden, not closed, so the second Open works on the same view with its old
  // ticks.
  controller.ShowView(false);
  Open();
  EXPECT_TRUE(Checked("chk_auto_run"));
  EXPECT_TRUE(Checked("chk_auto_login"));
  EXPECT_FALSE(Checked("chk_auto_update"));
  EXPECT_TRUE(controller.IsViewShown());
}

// The cases run one after another on the same window and files, and earlier changes stay in place.
// That is why the expected text is built from the file as it stands just before each click.
TEST_F(SettingWindow, AClickWritesItsOneSettingAtOnce) {
  Open();
  struct Case {
    const char* box;
    const char* file;  // "app" or "user"
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"chk_auto_update", "app", "AUTO_UPDATE=TRUE", "AUTO_UPDATE=FALSE"},
      {"chk_auto_report_error", "app", "AUTO_REPORT_ERROR=TRUE", "AUTO_REPORT_ERROR=FALSE"},
      {"chk_ask_quit", "user", "ASK_QUIT=TRUE", "ASK_QUIT=FALSE"},
      {"chk_auto_login", "user", "AUTO_LOGIN=FALSE", "AUTO_LOGIN=TRUE"},
      {"chk_autorun_oa", "user", "AUTORUN_OA=TRUE", "AUTORUN_OA=FALSE"},
      {"chk_auto_close_oa", "user", "AUTO_CLOSE_OA=TRUE", "AUTO_CLOSE_OA=FALSE"},
  };
  for (const Case& c : cases) {
    // Both branches are std::string members, so the reference binds to the member itself and no
    // copy is made.
    const std::string& path = std::string(c.file) == "app" ? app_file : user_file;
    std::string expected = ReadText(path);
    // The newline in the search makes the match end where the value ends, so a longer value that
    // merely starts the same way is not accepted.
    const size_t at = expected.find(std::string(c.before) + "\n");
    ASSERT_NE(at, std::string::npos) << c.box << " in\n" << expected;
    // Only the length of `before` is replaced, which leaves the newline alone: the 16 characters
    // of AUTO_UPDATE=TRUE become the 17 of AUTO_UPDATE=FALSE, and all other text must stay byte
    // for byte.
    expected.replace(at, std::string(c.before).size(), c.after);
    // Taken before the click, to prove that a setting of one file does not touch the other.
    const std::string other = ReadText(std::string(c.file) == "app" ? user_file : app_file);
    Click(c.box);
    // Only that key changed (SAVE_PASSWORD keeps its value beside AUTO_LOGIN).
    EXPECT_EQ(ReadText(path), expected) << c.box;
    EXPECT_EQ(ReadText(std::string(c.file) == "app" ? user_file : app_file), other) << c.box;
  }
  // The sound box is bound to nothing.
  const std::string files = Files();
  Click("chk_system_sound");
  EXPECT_EQ(Files(), files);
  // The log was cleared in SetUp, so this covers the six clicks above as well: none of them may
  // raise a message box.
  EXPECT_TRUE(pui::ServiceUses("box").empty());
}

TEST_F(SettingWindow, TheAutorunBoxChangesTheEntryAndAFailedChangeIsRefused) {
  const std::string entry = platform::AutostartEntryPath(COvSettingManager::kAutorunName);
  Open();
  Click("chk_auto_run");
  // The entry's file is the autorun state itself, so its presence is checked beside the tick of
  // the box.
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(Checked("chk_auto_run"));
  Click("chk_auto_run");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(Checked("chk_auto_run"));

  // Shown ticked, then the entry goes behind the window: the removal fails.
  ASSERT_EQ(COvSettingManager::GetInstance().SetAutorun(true), 1);
  // The entry was just made through the manager, so the box needs another opening to show the tick
  // that the failing click starts from.
  Open();
  ASSERT_TRUE(Checked("chk_auto_run"));
  fs::remove(entry);
  const std::string files = Files();
  Click("chk_auto_run");
  // The tick returns to what it was before the click, not to the state on disk: the entry is
  // already gone, yet the box stays ticked.
  EXPECT_TRUE(Checked("chk_auto_run"));
  EXPECT_EQ(Files(), files);
  const auto boxes = pui::ServiceUses("box");
  // Fatal, because back() on an empty list would be undefined.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back()["text"].asString(), "开机自启动修改失败！");
  EXPECT_EQ(boxes.back()["caption"].asString(), "提示");
  EXPECT_EQ(boxes.back()["icon"].asString(), "information");
  EXPECT_EQ(boxes.back()["owner"].asUInt64(), controller.GetHWND());
}

TEST_F(SettingWindow, TheCloseButtonHidesAndAnEventWithoutDataIsRefused) {
  Open();
  // An event that carries no data must be turned down with -1 instead of being dereferenced.
  COvUIEvent empty(L"chk_change", nullptr);
  EXPECT_EQ(controller.OnCheckChange(empty), -1);
  std::string error;
  ASSERT_TRUE(automation::Key(*ViewOf(controller.GetHWND()), pui::VK_ESCAPE, 0, &error)) << error;
  EXPECT_TRUE(pui::Settle(2000));
  // Escape only hides the window. The view survives, which is what lets the next Open show it
  // again.
  EXPECT_TRUE(controller.HasView());
  EXPECT_FALSE(controller.IsViewShown());
  Open();
  EXPECT_TRUE(controller.IsViewShown());
}

}  // namespace
}  // namespace orv_test
