// The update window's controller in process (the test thread is the UI
// thread, headless) against the chat-server fixture's upgrade service and
// the object-store fixture's package: the pages and texts, the download
// with its progress, the MD5 check before update.ini, the boxes of a close
// during a download, and the silent download that closes itself.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "common/md5_util.h"
#include "control/ov_main_wnd.h"
#include "control/ov_multi_oa_manager.h"
#include "control/ov_setting_manager.h"
#include "control/ov_update_wnd.h"
#include "facade/ov_api.h"
#include "facade/transfer_records.h"
#include "oss_fixture.h"
#include "platform/ini/ini_profile.h"
#include "platform/ui/automation.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/headless/headless_services.h"
#include "support/chat_server_process.h"
#include "support/upgrade_offer.h"
#include "tests/control/signed_in_client.h"
#include "tests/control/small_windows_fixture.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvSettingManager;
using orv::winclient::ui::ctrl::COvUpdateWnd;

// The three values go both into the store's credentials and into the offer. They have to agree, or
// the store would not know the token that the client presents.
constexpr char kTokenId[] = "AKID-update";
constexpr char kTokenSecret[] = "secret-update";
constexpr char kSecurityToken[] = "token-update";

std::string N(const std::wstring& s) { return platform::WideToUtf8(s); }

// A file that is missing reads as empty text, so a comparison fails with a readable message
// instead of an exception.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The credentials are a JSON object with the token id as the key and the secret and token as its
// values.
orvtest::OssFixtureOptions Credentials() {
  orvtest::OssFixtureOptions o;
  o.credentials_json =
      std::string("{\"") + kTokenId + "\":{\"secret\":\"" + kTokenSecret + "\",\"token\":\"" + kSecurityToken + "\"}}";
  return o;
}

// The object-store fixture and the facade signed in for the whole suite
// (COvAPI is the process's).
struct Peers {
  orvtest::OssFixture oss{Credentials()};
  // Stays false when the store doesn't start or the sign-in fails. SetUp of the window tests then
  // stops each test with a message.
  bool ok = false;

  Peers() {
    if (!oss.ok()) return;
    ::OvVersionInfo own;
    // The version the client takes itself for, set before the sign-in. The window later shows
    // "3.1" as the current one.
    own.version_name = L"3.1";
    own.version_id = L"310";
    COvAPI::GetInstance().SetVersionInfo(own);
    SignInSetUp how;
    // The endpoint and the certificate file come from the running store, so it has to be started
    // before the settings are made.
    how.settings = {{"OSS_ENDPOINT", oss.endpoint()},
                    {"OSS_CA_FILE", oss.ca_file()},
                    {"OSS_PATH_STYLE", "1"},
                    {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "1500"}};
    how.load_organisation = false;
    how.load_sessions = false;
    ok = SignedInClient::Start(how);
  }
  // Built at the first call and then shared, so the sign-in happens once. It is held by a plain
  // pointer so that it ends in the environment's TearDown and not among the static objects at
  // exit.
  static Peers& Get() {
    static Peers* peers = new Peers();  // ended by the environment below
    return *peers;
  }
};

struct PeersEnvironment : ::testing::Environment {
  void TearDown() override { delete &Peers::Get(); }
};
// Runs before main, which is early enough for GoogleTest to know the environment. GoogleTest owns
// the object from here on and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PeersEnvironment);

struct UpdateWindow : SmallWindows {
  fs::path install;
  std::string md5;

  void SetUp() override {
    SmallWindows::SetUp();
    ASSERT_TRUE(Peers::Get().ok) << "the fixtures or the sign-in failed";
    // Stands in for the program's folder, where update.ini is written. It is new for each test, so
    // finding no file there means that none was written.
    install = dir / "install";
    fs::create_directories(install);
    (void)COvSettingManager::GetInstance().LoadAppSetting(platform::Utf8ToWide((dir / "app-setting.ini").string()));
    (void)COvSettingManager::GetInstance().LoadUserSetting(platform::Utf8ToWide((dir / "setting.ini").string()));
    std::error_code ec;
    // This folder is not part of the test's own one. A package left by an earlier test would be
    // found in place and its download skipped. The error code keeps a missing folder from
    // throwing.
    fs::remove_all(UpgradeFolder(), ec);
  }
  void TearDown() override {
    platform::ui::ClearBoxAnswers();
    SmallWindows::TearDown();
  }
  static std::string UpgradeFolder() { return N(COvAPI::GetInstance().GetPath(COvAPI::PATH_UPGRADE)); }

  // The upgrade service offers `bytes` (seeded in the object store) from now on.
  void Offer(const std::string& bytes, int upgrade = 1, const std::string& offered_md5 = "") {
    // The digest also names the object in the store and the downloaded file, so the tests build
    // the expected path from it.
    md5 = util::Md5Hex(bytes);
    const fs::path seed = dir / "seed.bin";
    std::ofstream(seed, std::ios::binary) << bytes;
    ASSERT_TRUE(Peers::Get().oss.Command("seed orv-upgrade win/" + md5 + ".zip " + seed.string()));
    // Normally the true digest is offered. Passing another one makes the offer disagree with the
    // bytes in the store.
    protocol_test::UpgradeOffer offer{"orv-upgrade/win/" + md5 + ".zip", offered_md5.empty() ? md5 : offered_md5,
                                      kTokenId, kTokenSecret, kSecurityToken};
    offer.upgrade = upgrade;
    // The offer has to be confirmed before a window asks for it, or the window might still see the
    // previous one.
    ASSERT_EQ(SignedInClient::Server().Control(protocol_test::UpgradeOfferCommand(offer))["event"].asString(), "ok");
  }

  // A controller as the main panel makes it; its handle tells whether it
  // still lives (it deletes itself).
  COvUpdateWnd* Open(int silent, int auto_download) {
    // A plain pointer, because the controller deletes itself when its window closes. Tests that
    // let it close must not touch the pointer afterwards, and those that don't must delete it.
    auto* u = new COvUpdateWnd();
    EXPECT_TRUE(u->Create());
    u->SetInstallFolder(install.string());
    // The folder and the flags have to be in place before StartInit begins the check that uses
    // them.
    u->SetFlags(silent, auto_download);
    u->StartInit(true);
    if (!silent) u->ShowView(true);
    return u;
  }
  // Asks by handle and not by pointer, since the controller may already be deleted.
  static bool Alive(platform::WindowHandle h) { return h != 0 && pui::Window::FromHandle(h) != nullptr; }
  static pui::Control* Control(platform::WindowHandle h, const char* name) {
    CXMLWnd* v = ViewOf(h);
    return v ? v->Find(name) : nullptr;
  }
  // A button that is hidden or missing gives "<hidden>", which can't be mistaken for a visible
  // button without text.
  static std::string Operate(platform::WindowHandle h) {
    pui::Control* b = Control(h, "btn_operate");
    return b && b->IsVisible() ? b->GetText() : "<hidden>";
  }
  // Gives -1 when the window or the bar is missing, so that is not confused with a bar standing at
  // 0.
  static int Bar(platform::WindowHandle h) {
    auto* bar = dynamic_cast<pui::Progress*>(Control(h, "prgs_update"));
    return bar ? bar->GetValue() : -1;
  }
  static int Page(platform::WindowHandle h) {
    auto* pages = dynamic_cast<pui::TabLayout*>(Control(h, "tl_show"));
    return pages ? pages->GetCurSel() : -1;
  }
  static bool ClickOn(platform::WindowHandle h, const char* name) {
    CXMLWnd* v = ViewOf(h);
    std::string error;
    // Find is reached just when there is a view; a closed window gives false instead of a null
    // access.
    return v && pui::automation::Click(*v, v->Find(name), &error);
  }
  std::string UpdateIni() const { return ReadAll(install / "update.ini"); }
};

TEST_F(UpdateWindow, NoNewerVersionIsShownAsUpToDate) {
  // The last argument sets the upgrade flag to 0, so the service answers that there is nothing
  // newer.
  Offer("old", 0);
  COvUpdateWnd* u = Open(0, 0);
  const platform::WindowHandle h = u->GetHWND();
  ASSERT_TRUE(Until([&] { return Text(ViewOf(h), "lb_default_info") == "当前已是最新版本！"; }));
  u->WaitInit(10000);
  // Page 0 holds the text that all is up to date, page 1 the description of a new version, as the
  // next test shows.
  EXPECT_EQ(Page(h), 0);
  EXPECT_EQ(Operate(h), "<hidden>");
  EXPECT_EQ(Text(ViewOf(h), "lb_current_version"), "3.1");
  u->WaitInit(10000);
  // Nothing closed this window, so the test still owns the controller.
  delete u;
}

TEST_F(UpdateWindow, ANewerVersionIsDownloadedCheckedAndRecorded) {
  const std::string bytes(450001, 'p');
  Offer(bytes);
  COvUpdateWnd* u = Open(0, 0);
  const platform::WindowHandle h = u->GetHWND();
  ASSERT_TRUE(Until([&] { return Operate(h) == "立即下载"; }));
  u->WaitInit(10000);
  EXPECT_EQ(Page(h), 1);
  EXPECT_EQ(Text(ViewOf(h), "lb_new_version"), "3.2（New）");
  auto* notes = dynamic_cast<pui::RichEdit*>(Control(h, "rcedt_describe"));
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->GetWText(), L"Faster sign-in");
  // The texts before a download starts. The zero sizes are written in MB here, while a progress
  // report of 0 of 0 gives "0B/0B".
  EXPECT_EQ(Text(ViewOf(h), "lb_transfer_info"), "00.0MB/00.0MB");
  EXPECT_EQ(Text(ViewOf(h), "lb_progress_info"), "0%");
  EXPECT_EQ(Bar(h), 0);

  EXPECT_EQ(u->OnOperate(L"立即下载"), 0);
  // The button changes to "update now" after the digest has been checked, so update.ini can be
  // read right away.
  ASSERT_TRUE(Until([&] { return Operate(h) == "立即更新"; }, 60000)) << Text(ViewOf(h), "lb_transfer_info");
  EXPECT_EQ(Text(ViewOf(h), "lb_progress_info"), "完成!");
  const std::string package = UpgradeFolder() + "/" + md5 + ".zip";
  EXPECT_TRUE(fs::exists(package));
  // The whole file is compared, so a further line or another order would fail too.
  EXPECT_EQ(UpdateIni(), "[Update]\nMETHOD=SETUP\nPATH=" + package + "\n");
  std::wstring stored;
  ASSERT_TRUE(COvSettingManager::GetInstance().GetUpdateMD5(stored));
  EXPECT_EQ(N(stored), md5);
  EXPECT_EQ(N(COvAPI::GetInstance().GetVersionInfo().package_md5), md5);
  // The button may change a moment before the download has fully ended, so the controller is not
  // deleted until it reports the end.
  ASSERT_TRUE(Until([&] { return !u->IsDownloading(); }));

  // The next check finds the package in place.
  delete u;
  // The upgrade folder is kept between the two windows, so the second goes straight to "update
  // now" without another download.
  u = Open(0, 0);
  const platform::WindowHandle again = u->GetHWND();
  ASSERT_TRUE(Until([&] { return Operate(again) == "立即更新"; }));
  u->WaitInit(10000);
  EXPECT_EQ(Text(ViewOf(again), "lb_transfer_info"), "更新文件已下载。");
  EXPECT_EQ(Text(ViewOf(again), "lb_progress_info"), "完成!");
  EXPECT_EQ(Bar(again), 100);

  // A package nothing here can open: the box, then the window closes.
  const std::string path = std::getenv("PATH");
  // An empty folder as the whole PATH means that no program to open the package can be found.
  fs::create_directories(dir / "no-programs");
  setenv("PATH", (dir / "no-programs").c_str(), 1);
  // Forgets earlier boxes, so the text found below belongs to this attempt.
  pui::ClearServiceUses();
  EXPECT_EQ(u->OnOperate(L"立即更新"), 0);
  // Put back before any check, so that a failing one can't leave the process without its PATH.
  setenv("PATH", path.c_str(), 1);
  std::string box;
  for (const auto& b : pui::ServiceUses("box"))
    if (b["what"].asString() == "answered") box = b["text"].asString();
  EXPECT_EQ(box, "更新文件打开失败！");
  // The window closes after the box and takes the controller along, so there is no delete here.
  EXPECT_TRUE(Until([&] { return !Alive(again); }));
}

TEST_F(UpdateWindow, ProgressAndACorruptedPackage) {
  Offer(std::string(1000, 'c'));
  COvUpdateWnd* u = Open(0, 0);
  const platform::WindowHandle h = u->GetHWND();
  ASSERT_TRUE(Until([&] { return Operate(h) == "立即下载"; }));
  u->WaitInit(10000);
  // Sizes switch to KB but 1048576 stays "1024KB". Percentages are cut, not rounded up: 1 of 3 is
  // 33. A total of 0 has to give 0% instead of a division by zero.
  struct Case {
    uint64_t done, total;
    const char* sizes;
    const char* percent;
    int bar;
  } cases[] = {
      {524288, 1048576, "512KB/1024KB", "50%", 50},
      {0, 0, "0B/0B", "0%", 0},
      {1048576, 1048576, "1024KB/1024KB", "100%", 100},
      {1, 3, "1B/3B", "33%", 33},
  };
  for (const Case& c : cases) {
    MessageDataItem item;
    // State 3 is a report of progress. Further down, 5 stands for a finished file and 6 for a
    // failure.
    item.state = 3;
    item.done = c.done;
    item.total_size = c.total;
    EXPECT_EQ(u->OnUpdateProgress(item), 1);
    EXPECT_EQ(Text(ViewOf(h), "lb_transfer_info"), c.sizes);
    EXPECT_EQ(Text(ViewOf(h), "lb_progress_info"), c.percent);
    EXPECT_EQ(Bar(h), c.bar);
  }
  // A finished file whose bytes are not the offered package's.
  const fs::path bad = dir / "download.zip";
  // The digest of this text differs from the one offered, so the file must be refused although the
  // report says it is complete.
  std::ofstream(bad, std::ios::binary) << "not the package";
  MessageDataItem done;
  done.state = 5;
  done.content.local_path = platform::Utf8ToWide(bad.string());
  EXPECT_EQ(u->OnUpdateProgress(done), 1);
  EXPECT_EQ(Text(ViewOf(h), "lb_transfer_info"), "下载失败！");
  EXPECT_EQ(Operate(h), "重新下载");
  // The digest is checked before update.ini is written, so a wrong package must leave none. The
  // refused file itself is not deleted.
  EXPECT_FALSE(fs::exists(install / "update.ini"));
  EXPECT_TRUE(fs::exists(bad));
  // A failure report.
  MessageDataItem failed;
  failed.state = 6;
  // The button already says "download again" from the case before. Setting another text shows that
  // the failure report changes it by itself.
  u->SetOperateText(L"取消");
  EXPECT_EQ(u->OnUpdateProgress(failed), 1);
  EXPECT_EQ(Operate(h), "重新下载");
  delete u;
}

TEST_F(UpdateWindow, ClosingDuringADownloadAsksFirst) {
  // Longer than the 200000 bytes at which the refusals are set, so the download gets a second
  // block to be held at.
  Offer(std::string(450001, 's'));
  COvUpdateWnd* u = Open(0, 0);
  const platform::WindowHandle h = u->GetHWND();
  ASSERT_TRUE(Until([&] { return Operate(h) == "立即下载"; }));
  // Held between blocks by refusals of the second block.
  ASSERT_TRUE(Peers::Get().oss.Command("fault 5xx 4 range=200000"));
  (void)u->OnOperate(L"立即下载");
  ASSERT_TRUE(Until([&] { return Operate(h) == "取消" && u->IsDownloading(); }));

  // The answer has to be waiting before the click, because the question is asked while the click
  // is handled. Cancel must leave both the window and the download as they are.
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"正在下载更新中，您是否要退出？");
  ASSERT_TRUE(ClickOn(h, "btn_close"));
  EXPECT_TRUE(Alive(h));
  EXPECT_TRUE(u->IsDownloading());
  // The button asks a different question from the close button, and the queued text tells the two
  // apart.
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"您是否要取消下载更新？");
  EXPECT_EQ(u->OnOperate(L"取消"), 0);
  EXPECT_TRUE(Alive(h));
  EXPECT_TRUE(u->IsDownloading());

  pui::QueueBoxAnswer(pui::BoxAnswer::kOk, L"正在下载更新中，您是否要退出？");
  ASSERT_TRUE(ClickOn(h, "btn_close"));
  EXPECT_TRUE(Until([&] { return !Alive(h); }));
  // All three queued answers were used, so each of the three attempts did ask its question.
  EXPECT_EQ(pui::QueuedBoxAnswers(), 0u);
  EXPECT_FALSE(fs::exists(install / "update.ini"));
  // The controller went with its window (LeakSanitizer would see it stay).
}

TEST_F(UpdateWindow, ASilentDownloadRecordsThePackageAndCloses) {
  Offer(std::string(300001, 'h'));
  COvUpdateWnd* u = Open(1, 1);
  // Taken at once, since the pointer is no longer valid after the window has closed itself.
  const platform::WindowHandle h = u->GetHWND();
  ASSERT_TRUE(Until([&] { return !Alive(h); }, 60000));
  EXPECT_FALSE(ViewOf(h));
  const std::string package = UpgradeFolder() + "/" + md5 + ".zip";
  EXPECT_EQ(UpdateIni(), "[Update]\nMETHOD=SETUP\nPATH=" + package + "\n");
  // The close that ends a silent download must not ask anything.
  EXPECT_TRUE(pui::ServiceUses("box").empty());
}

TEST_F(UpdateWindow, ThePanelOpensOneUpdateWindowAndANewOneAfterItClosed) {
  Offer("old", 0);
  COvMainWnd& main = Main();
  // The arguments are the silent flag and the automatic download. With both 0 the window is shown
  // straight away.
  main.CheckUpdate(0, 0);
  const platform::WindowHandle first = main.UpdateWindow();
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(ViewOf(first)->IsVisible());
  main.CheckUpdate(0, 0);
  // A second check while the window is open goes to the same window; a new handle would mean a
  // second controller.
  EXPECT_EQ(main.UpdateWindow(), first);
  ASSERT_TRUE(Until([&] { return Text(ViewOf(first), "lb_default_info") == "当前已是最新版本！"; }));
  ASSERT_TRUE(ClickOn(first, "btn_close"));
  EXPECT_EQ(main.UpdateWindow(), 0u);  // the closing controller is nobody's to reach any more
  ASSERT_TRUE(Until([&] { return !Alive(first); }));
  // A silent check stays hidden while it finds nothing.
  main.CheckUpdate(1, 0);
  const platform::WindowHandle second = main.UpdateWindow();
  ASSERT_NE(second, 0u);
  // A different handle shows that a new window was made and the closed one not used again.
  EXPECT_NE(second, first);
  ASSERT_TRUE(Until([&] { return Text(ViewOf(second), "lb_default_info") == "当前已是最新版本！"; }));
  EXPECT_FALSE(ViewOf(second)->IsVisible());
  // Closed as a silent download closes it.
  ASSERT_TRUE(platform::PostWindowMessage(second, COvUpdateWnd::kCloseSelfMessage, 0, 0));
  ASSERT_TRUE(Until([&] { return !Alive(second); }));
  EXPECT_EQ(main.UpdateWindow(), 0u);
}

TEST_F(UpdateWindow, ThePanelsOAButtonOpensTheCompanysAddressWithoutThePassword) {
  using orv::winclient::ui::ctrl::COvMultiOAManager;
  const fs::path record = dir / "oa-args";
  const fs::path browser = dir / "oa-browser";
  // The arguments go to a temporary name first and are then renamed, so the record appears
  // complete. The script then turns into a long sleep, which leaves a running program for
  // CloseAllOA to end.
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".tmp'\nmv '" << record.string()
                         << ".tmp' '" << record.string() << "'\nexec sleep 600\n";
  fs::permissions(browser, fs::perms::owner_all);
  // Set before the button is used, so that the fake program is started in place of a browser.
  setenv("OA_BROWSER_PROGRAM", browser.c_str(), 1);
  COvMultiOAManager& oa = COvMultiOAManager::GetInstance();
  oa.SetTempFolder((dir / "temp").string());
  oa.SetUserInfo(L"13800000001", L"0123456789abcdef0123456789abcdef");
  oa.SetPort(40000);
  oa.SetVersion(L"310");
  const int32_t company = 7;
  ASSERT_TRUE(ViewOf(Main().GetHWND()));
  Main().OnOASystem(company);
  ASSERT_TRUE(Until([&] { return fs::exists(record); }));
  const std::string args = ReadAll(record);
  // The line break at the end is part of the match: the address stops after the version, and
  // nothing can follow it unnoticed.
  EXPECT_NE(args.find("--app=https://oa.example/7?im=true&cid=7&user=13800000001&port=40000&version=310\n"),
            std::string::npos)
      << args;
  EXPECT_EQ(args.find("password"), std::string::npos);
  // One program was started, and closing it here also ends the sleep, which would otherwise go on
  // after the test.
  EXPECT_EQ(oa.CloseAllOA(), 1);
  unsetenv("OA_BROWSER_PROGRAM");
}

}  // namespace
}  // namespace orv_test
