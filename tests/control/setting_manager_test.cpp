/*
 * Drives the settings manager against real INI files and checks both what the getters return and
 * the exact text left on disk. A test binds a manager to an application or user file with a load
 * call, runs getters and setters, then reads the file back. Nearly everything rests on one
 * contract: a getter's result says whether the key was there, while its out argument usually
 * receives a default even when it was not, and that default is often written back. The autorun
 * tests use a desktop entry below XDG_CONFIG_HOME instead, so they change the process environment
 * and must restore it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <thread>
#include <vector>

#include "common/ov_utils.h"
#include "platform/shell/autostart.h"
#include "control/ov_setting_manager.h"
#include "platform/codepage/utf8.h"
#include "temp_folder.h"

namespace {

using control_test::ReadText;
using control_test::TempFolder;
using control_test::WriteText;
using orv::winclient::ui::ctrl::COvSettingManager;

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }

// Ends the last line with a newline too, so a comparison also fixes the end of the file:
// {"[SETTING]", "LOG=TRUE"} gives "[SETTING]\nLOG=TRUE\n".
std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\n";
  return out;
}

TEST(OvSettingManager, FirstRunWritesTheDefaultsInOrderAndTheNextStartKeepsThem) {
  TempFolder dir;
  COvSettingManager settings;
  // 0 means the file was new and has just been filled; the second load below finds it and gives 1.
  EXPECT_EQ(settings.LoadAppSetting(W(dir / "setting.ini")), 0);
  const std::string first = Lines({"[SETTING]", "INIT=TRUE", "UPDATE_MD5=DEFAULT", "SERVER=DEFAULT",
                                    "PORT=DEFAULT", "OA=DEFAULT", "AUTO_UPDATE=TRUE",
                                    "AUTO_REPORT_ERROR=TRUE", "LOG=TRUE", "USE_MINIDUMP=TRUE"});
  EXPECT_EQ(ReadText(dir / "setting.ini"), first);

  // A second object shares nothing with the first but the file, so what it returns must have been
  // stored.
  COvSettingManager next;
  EXPECT_EQ(next.LoadAppSetting(W(dir / "setting.ini")), 1);
  int init = 0;
  EXPECT_TRUE(next.GetInit(init));
  EXPECT_EQ(init, 1);
  // Clearing keeps the key and changes its value: GetInit still returns true afterwards, now with
  // 0.
  EXPECT_EQ(next.ClearInit(), 1);
  EXPECT_TRUE(next.GetInit(init));
  EXPECT_EQ(init, 0);

  // The stored word DEFAULT is translated on reading for server, port and OA, and counts as
  // present. UPDATE_MD5 is the exception and comes back as the word itself.
  std::wstring server, port, oa, md5;
  EXPECT_TRUE(next.GetServer(server));
  EXPECT_EQ(server, W(ORV_TEST_DEFAULT_SERVER_HOST));
  EXPECT_TRUE(next.GetPort(port));
  EXPECT_EQ(port, L"8883");
  EXPECT_TRUE(next.GetOA(oa));
  EXPECT_EQ(oa, L"127.0.0.1");
  EXPECT_TRUE(next.GetUpdateMD5(md5));
  EXPECT_EQ(md5, L"DEFAULT");
}

TEST(OvSettingManager, MissingKeysGiveTheirDefaultsAndOnlyTheWrittenOnesComeBack) {
  TempFolder dir;
  WriteText(dir / "setting.ini", "[SETTING]\nSERVER=chat.example\nLOG=true\nAUTO_UPDATE=\n");
  COvSettingManager settings;
  EXPECT_EQ(settings.LoadAppSetting(W(dir / "setting.ini")), 1);

  std::wstring server, port, oa, md5;
  EXPECT_TRUE(settings.GetServer(server));
  EXPECT_EQ(server, L"chat.example");
  EXPECT_FALSE(settings.GetPort(port));
  EXPECT_EQ(port, L"8883");
  EXPECT_FALSE(settings.GetOA(oa));
  EXPECT_EQ(oa, L"127.0.0.1");

  // Starting from -1 shows that each getter fills its argument, whether it returns true or false.
  int log = -1, dump = -1, update = -1, report = -1, init = -1;
  EXPECT_TRUE(settings.GetLog(log));  // "true" is not "TRUE"
  EXPECT_EQ(log, 0);
  // A missing key need not read like a first run: USE_MINIDUMP and INIT are written as TRUE into a
  // new file but fall back to FALSE here.
  EXPECT_FALSE(settings.GetUseMinidump(dump));
  EXPECT_EQ(dump, 0);
  EXPECT_FALSE(settings.GetAutoUpdate(update));  // empty counts as missing
  EXPECT_EQ(update, 1);
  EXPECT_FALSE(settings.GetAutoReportError(report));
  EXPECT_EQ(report, 1);
  EXPECT_FALSE(settings.GetInit(init));
  EXPECT_EQ(init, 0);
  EXPECT_FALSE(settings.GetUpdateMD5(md5));
  EXPECT_EQ(md5, L"DEFAULT");
  // AUTO_UPDATE is filled in where it stood; the other missing keys are appended in the order of
  // the getter calls above, so reordering those calls changes this text. PORT and OA were missing
  // too, but their defaults are not stored.
  EXPECT_EQ(ReadText(dir / "setting.ini"),
            Lines({"[SETTING]", "SERVER=chat.example", "LOG=true", "AUTO_UPDATE=TRUE", "USE_MINIDUMP=FALSE",
                   "AUTO_REPORT_ERROR=TRUE", "INIT=FALSE", "UPDATE_MD5=DEFAULT"}));

  // SERVER "DEFAULT" and SERVER missing give the same host; only missing is false.
  WriteText(dir / "setting.ini", "[SETTING]\nSERVER=DEFAULT\n");
  // The file was replaced under a bound manager without another load, so this passes only if the
  // getter reads the file at the call.
  EXPECT_TRUE(settings.GetServer(server));
  EXPECT_EQ(server, W(ORV_TEST_DEFAULT_SERVER_HOST));
  WriteText(dir / "setting.ini", "[SETTING]\nPORT=1\n");
  EXPECT_FALSE(settings.GetServer(server));
  EXPECT_EQ(server, W(ORV_TEST_DEFAULT_SERVER_HOST));
  EXPECT_EQ(ReadText(dir / "setting.ini"), "[SETTING]\nPORT=1\n");  // not written
}

TEST(OvSettingManager, UserFileDefaultsAndTheBooleanGettersAndSetters) {
  TempFolder dir;
  COvSettingManager settings;
  // Gives 1 even though the file is new, unlike LoadAppSetting, which gives 0 in that case.
  EXPECT_EQ(settings.LoadUserSetting(W(dir / "u.ini")), 1);
  EXPECT_EQ(ReadText(dir / "u.ini"),
            Lines({"[SETTING]", "SESSION_WND_SIZE=610,580", "MAIN_WND_RECT=0,0,0,0", "SAVE_PASSWORD=FALSE",
                   "AUTO_LOGIN=FALSE", "HIDE_SHOT=TRUE", "ENTER_SEND=TRUE", "AUTORUN_OA=TRUE",
                   "AUTO_CLOSE_OA=TRUE", "ASK_QUIT=TRUE"}));

  // One row per boolean key, with first_run as the value a new user file must give.
  struct Flag {
    const char* key;
    std::function<bool(int&)> get;
    std::function<int(bool)> set;
    int first_run;
  };
  COvSettingManager* s = &settings;
  const std::vector<Flag> flags = {
      {"SAVE_PASSWORD", [s](int& v) { return s->GetSavePassword(v); }, [s](bool on) { return s->SetSavePassword(on); }, 0},
      {"AUTO_LOGIN", [s](int& v) { return s->GetAutoLogin(v); }, [s](bool on) { return s->SetAutoLogin(on); }, 0},
      {"HIDE_SHOT", [s](int& v) { return s->GetHideShot(v); }, [s](bool on) { return s->SetHideShot(on); }, 1},
      {"ENTER_SEND", [s](int& v) { return s->GetEnterSend(v); }, [s](bool on) { return s->SetEnterSend(on); }, 1},
      {"AUTORUN_OA", [s](int& v) { return s->GetAutorunOA(v); }, [s](bool on) { return s->SetAutorunOA(on); }, 1},
      {"AUTO_CLOSE_OA", [s](int& v) { return s->GetAutoCloseOA(v); }, [s](bool on) { return s->SetAutoCloseOA(on); }, 1},
      {"ASK_QUIT", [s](int& v) { return s->GetAskQuit(v); }, [s](bool on) { return s->SetAskQuit(on); }, 1},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.key);
    int v = -1;
    EXPECT_TRUE(f.get(v));
    EXPECT_EQ(v, f.first_run);
    // Sets the opposite of the first-run value, so a setter that did nothing would fail. ASK_QUIT
    // starts at 1, is set to false, and must then read 0 and stand in the file as ASK_QUIT=FALSE.
    EXPECT_EQ(f.set(!f.first_run), 1);
    EXPECT_TRUE(f.get(v));
    EXPECT_EQ(v, !f.first_run);
    EXPECT_NE(ReadText(dir / "u.ini").find(std::string(f.key) + "=" + (f.first_run ? "FALSE" : "TRUE")),
              std::string::npos);
  }

  // A new user file without SAVE_PASSWORD gets the defaults even when it
  // holds other keys; one with it is left alone.
  WriteText(dir / "v.ini", "[SETTING]\nASK_QUIT=FALSE\n");
  EXPECT_EQ(settings.LoadUserSetting(W(dir / "v.ini")), 1);
  int ask = -1;
  // The stored FALSE was overwritten by the default TRUE. The same manager now reads v.ini, so a
  // later load replaces the earlier binding.
  EXPECT_TRUE(settings.GetAskQuit(ask));
  EXPECT_EQ(ask, 1);
  WriteText(dir / "w.ini", "[SETTING]\nSAVE_PASSWORD=TRUE\n");
  EXPECT_EQ(settings.LoadUserSetting(W(dir / "w.ini")), 1);
  EXPECT_EQ(ReadText(dir / "w.ini"), "[SETTING]\nSAVE_PASSWORD=TRUE\n");
}

TEST(OvSettingManager, WindowSizeAndRectangleTexts) {
  TempFolder dir;
  COvSettingManager settings;
  settings.LoadUserSetting(W(dir / "u.ini"));
  // A row gives the stored text, the expected result and numbers, and the text that must be in the
  // file after the read.
  struct Case {
    const char* stored;  // nullptr: the key is absent
    bool present;
    int width, height;
    const char* after;
  } size_cases[] = {
      {"700", false, -1, -1, "700"},
      {"700,500", true, 700, 500, "700,500"},
      {" 12x, -3", true, 12, -3, " 12x, -3"},
      {"1,123456789012", true, 1, 1234567890, "1,123456789012"},  // ten characters after the comma
      {nullptr, false, -1, -1, "610,580"},
  };
  for (const Case& c : size_cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    WriteText(dir / "u.ini", std::string("[SETTING]\nSAVE_PASSWORD=FALSE\n") +
                                 (c.stored ? std::string("SESSION_WND_SIZE=") + c.stored + "\n" : ""));
    int w = -1, h = -1;
    // Without a comma, "700" is refused, both numbers stay at -1 and the text is kept. " 12x, -3"
    // gives 12 and -3, since blanks before a number are skipped and reading stops at the x. An
    // absent key stores 610,580 but still returns false and leaves -1, so a caller needs sizes of
    // its own.
    EXPECT_EQ(settings.GetSessionWndSize(w, h), c.present);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_NE(ReadText(dir / "u.ini").find(std::string("SESSION_WND_SIZE=") + c.after), std::string::npos);
  }

  WriteText(dir / "u.ini", "[SETTING]\nMAIN_WND_RECT=10,20\n");
  int rect[4] = {-1, -1, -1, -1};
  EXPECT_FALSE(settings.GetMainWndRect(rect));
  EXPECT_EQ(rect[0], 10);  // read before the missing comma: kept
  EXPECT_EQ(rect[1], -1);
  // A negative left edge must survive the round trip.
  EXPECT_EQ(settings.SetMainWndRect(-5, 6, 1300, 900), 1);
  EXPECT_TRUE(settings.GetMainWndRect(rect));
  EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{-5, 6, 1300, 900}));
  EXPECT_EQ(settings.SetSessionWndSize(640, 480), 1);
  int w = 0, h = 0;
  EXPECT_TRUE(settings.GetSessionWndSize(w, h));
  // Checks both numbers at once: 640 * 10000 + 480 = 6400480.
  EXPECT_EQ(w * 10000 + h, 6400480);
  WriteText(dir / "u.ini", "[SETTING]\n");
  EXPECT_FALSE(settings.GetMainWndRect(rect));
  EXPECT_EQ(ReadText(dir / "u.ini"), "[SETTING]\nMAIN_WND_RECT=0,0,0,0\n");
}

TEST(OvSettingManager, UnboundFilesAreNeverWritten) {
  TempFolder dir;
  COvSettingManager settings;
  // With no file loaded, a getter still hands out its default and returns false, while the setters
  // report failure with 0.
  int v = -1;
  EXPECT_FALSE(settings.GetLog(v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(settings.SetAskQuit(true), 0);
  EXPECT_EQ(settings.SetUpdateMD5(L"abc"), 0);
  EXPECT_EQ(settings.SetMainWndRect(1, 2, 3, 4), 0);
  EXPECT_EQ(&COvSettingManager::GetInstance(), &COvSettingManager::GetInstance());
}

TEST(OvSettingManager, WritersFromManyThreadsLoseNoKey) {
  TempFolder dir;
  COvSettingManager settings;
  settings.LoadUserSetting(W(dir / "u.ini"));
  settings.LoadAppSetting(W(dir / "a.ini"));
  std::vector<std::thread> threads;
  // Each thread is the only writer of its key, so the last value is known although the order
  // between threads is not. Three of them share u.ini, where overlapping rewrites of the file
  // could drop another thread's key.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&settings, t] {
      for (int i = 0; i < 25; ++i) {
        if (t == 0) settings.SetSessionWndSize(i, i);
        if (t == 1) settings.SetMainWndRect(i, i, i, i);
        if (t == 2) settings.SetAskQuit(i % 2 == 0);
        if (t == 3) settings.SetUpdateMD5(std::to_wstring(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  int w = 0, h = 0, rect[4] = {}, ask = -1;
  std::wstring md5;
  EXPECT_TRUE(settings.GetSessionWndSize(w, h));
  EXPECT_EQ(w, 24);
  EXPECT_TRUE(settings.GetMainWndRect(rect));
  EXPECT_EQ(rect[3], 24);
  // The last round has i = 24, which is even, so ASK_QUIT ends as TRUE.
  EXPECT_TRUE(settings.GetAskQuit(ask));
  EXPECT_EQ(ask, 1);
  EXPECT_TRUE(settings.GetUpdateMD5(md5));
  EXPECT_EQ(md5, L"24");
  EXPECT_TRUE(settings.GetSavePassword(ask));  // the defaults are all still there
}

// Points XDG_CONFIG_HOME at a temporary folder for each test, so that the user's own autostart
// entries are not touched, and puts the old value back afterwards.
class OvSettingAutorun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. had_ keeps a variable
    // that was unset apart from one that was empty.
    if (had_) old_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  TempFolder config_;
  bool had_ = false;
  std::string old_;
};

TEST_F(OvSettingAutorun, OnOffAndOffAgain) {
  COvSettingManager settings;
  int on = -1;
  settings.GetIsAutorun(on);
  EXPECT_EQ(on, 0);

  EXPECT_EQ(settings.SetAutorun(true), 1);
  settings.GetIsAutorun(on);
  EXPECT_EQ(on, 1);
  // The entry must start "portable" from the folder above the module's, with the ".." already
  // resolved, so the expected path is canonicalized before comparing.
  std::wstring portable = COvUtils::GetModuleDir() + L"/../portable";
  ASSERT_TRUE(COvUtils::CanonicalizePath(portable));
  const std::string entry = ReadText(config_ / "autostart/Orvane.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  // The newlines on both sides make this match a whole line, with nothing after /start.
  EXPECT_NE(entry.find("\nExec=\"" + platform::WideToUtf8(portable) + "\" /start\n"), std::string::npos) << entry;

  EXPECT_EQ(settings.SetAutorun(false), 1);
  settings.GetIsAutorun(on);
  EXPECT_EQ(on, 0);
  // 0 this time, because no entry is left to remove.
  EXPECT_EQ(settings.SetAutorun(false), 0);
}

TEST_F(OvSettingAutorun, TheExecLineEscapesWhatDesktopEntriesGiveAMeaning) {
  EXPECT_EQ(platform::DesktopExecQuote("/opt/a b/portable"), "\"/opt/a b/portable\"");
  // Inside the quotes, the dollar sign, backtick, double quote and backslash each get a backslash,
  // while a percent sign is doubled because it introduces field codes in an Exec line.
  EXPECT_EQ(platform::DesktopExecQuote("/x/$HOME`id`\"q\"\\100%/p"),
            "\"/x/\\$HOME\\`id\\`\\\"q\\\"\\\\100%%/p\"");
  EXPECT_EQ(platform::DesktopStringEscape("a\\b\nc"), "a\\\\b\\nc");
  // An entry under a long path is still found (no buffer of 521 bytes here).
  std::string deep = config_.path();
  // Adds six folders of 61 characters each with the slash, 366 in all. None exists yet, so
  // switching autorun on has to create them.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
  COvSettingManager settings;
  EXPECT_EQ(settings.SetAutorun(true), 1);
  int on = 0;
  settings.GetIsAutorun(on);
  EXPECT_EQ(on, 1);
  // No usable config folder: the failure is a result, not a crash.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  const char* home = getenv("HOME");
  // HOME has to go as well, since it is the usual fallback when XDG_CONFIG_HOME is not an absolute
  // path. Its text is copied first because unsetenv may invalidate the pointer.
  const std::string saved_home = home ? home : "";
  unsetenv("HOME");
  EXPECT_EQ(settings.SetAutorun(true), 0);
  settings.GetIsAutorun(on);
  EXPECT_EQ(on, 0);
  // TearDown restores only XDG_CONFIG_HOME, so HOME is put back here. The checks above are
  // EXPECTs, which let the test run on to this line; a failing ASSERT would return before it.
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
