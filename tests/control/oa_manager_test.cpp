// The OA launcher with a recording browser: the address and switches it is
// started with, the redirect page that keeps the digest off every command
// line, one browser per company raised again by its window, and the end of
// them all through their pidfds. The test thread is the UI thread (headless);
// a browser's window is a headless (pid, title) record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

#include "control/oa_address.h"
#include "control/ov_multi_oa_manager.h"
#include "platform/ui/attention.h"
#include "platform/ui/message_box.h"
#include "tests/control/small_windows_fixture.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::BuildOAAddress;
using orv::winclient::ui::ctrl::COvMultiOAManager;
using orv::winclient::ui::ctrl::NormaliseOAUrl;
using orv::winclient::ui::ctrl::OAEntry;
using orv::winclient::ui::ctrl::OriginOfUrl;
using orv::winclient::ui::ctrl::RedirectPage;
using orv::winclient::ui::ctrl::ScriptStringLiteral;

// Reads to the end of the stream without asking for a size, which also works for /proc files. A
// missing file gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The check for a positive pid matters because kill with pid 0 addresses the caller's own process
// group and would succeed. An ended child not yet waited for still counts as alive.
bool Alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

struct OALauncher : SmallWindows {
  fs::path records, temp;
  const std::string digest = "0123456789abcdef0123456789abcdef";

  // The base comes first because the folders and the script are placed in its `dir`.
  void SetUp() override {
    SmallWindows::SetUp();
    records = dir / "records";
    temp = dir / "client-temp";
    fs::create_directories(records);
    fs::create_directories(temp);
    // Records its arguments (and the page a file address names) under its
    // pid, then stays alive as a browser does.
    const fs::path browser = dir / "fake-browser";
    // The record is written as .tmp and renamed last, after the page is copied, so once the .args
    // file exists both are complete. The exec keeps the shell's pid, so the file names match the
    // pid the manager reports.
    std::ofstream(browser) << "#!/bin/sh\n"
                              "r='" << records.string() << "'\n"
                              "for a; do printf '%s\\n' \"$a\"; last=$a; done > \"$r/$$.tmp\"\n"
                              "case \"$last\" in --app=file://*) cat \"${last#--app=file://}\" > \"$r/$$.page\";; esac\n"
                              "mv \"$r/$$.tmp\" \"$r/$$.args\"\n"
                              "exec sleep 600\n";
    fs::permissions(browser, fs::perms::owner_all);
    setenv("OA_BROWSER_PROGRAM", browser.c_str(), 1);
  }
  // The program variable and the window records belong to the whole process, so they are reset to
  // keep them from the next test.
  void TearDown() override {
    unsetenv("OA_BROWSER_PROGRAM");
    pui::SetHeadlessProcessWindows({});
    SmallWindows::TearDown();
  }

  // A new manager for each call, so no entries carry over. The temp folder has a trailing slash
  // here; the profile path compared below must still contain no double slash.
  std::unique_ptr<COvMultiOAManager> Manager() {
    auto m = std::make_unique<COvMultiOAManager>();
    m->SetUserInfo(L"13800000000", platform::Utf8ToWide(digest));
    m->SetPort(40000);
    m->SetVersion(L"7");
    m->SetTempFolder(temp.string() + "/");
    return m;
  }
  // The argument lines of the browser with that pid, once it wrote them.
  std::vector<std::string> ArgsOf(int pid) {
    const fs::path p = records / (std::to_string(pid) + ".args");
    // On a timeout the failure is recorded and the result is an empty list, since the missing file
    // reads as empty.
    EXPECT_TRUE(Until([&] { return fs::exists(p); })) << "browser " << pid << " wrote no record";
    return Lines(ReadAll(p));
  }
  // The pids, as text, of the browsers that have finished their record. Copied pages and
  // half-written .tmp files are not counted.
  std::set<std::string> Started() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(records))
      if (e.path().extension() == ".args") out.insert(e.path().stem().string());
    return out;
  }
  static std::string CommandLineOf(int pid) {
    // The kernel separates the arguments with NUL bytes; they become spaces so that a failure
    // prints readably.
    std::string s = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : s)
      if (c == '\0') c = ' ';
    return s;
  }
};

TEST(OAAddress, FormsOfTheOAAddress) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"http://oa.example.com/oa", "http://oa.example.com/oa"},
      {"HTTPS://oa.example.com", "HTTPS://oa.example.com"},
      {"oa.example.com/oa", "http://oa.example.com/oa"},
      {"oa.example.com:8080/oa", "http://oa.example.com:8080/oa"},
      {"localhost:8080", "http://localhost:8080"},
      {"javascript:x", nullptr},
      {"javascript:alert(1)//", nullptr},
      {"data:text/html,<b>x</b>", nullptr},
      {"file:///etc/passwd", nullptr},
      {"ftp://oa.example.com/", nullptr},
      {"http:///path", nullptr},
      {"http://", nullptr},
      {"", nullptr},
      {"http://oa.example.com/a b", nullptr},
      {"http://oa.example.com/\n--x", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    // On refusal the function returns false and `out` must be empty, which the next check compares
    // with "".
    EXPECT_EQ(NormaliseOAUrl(c.in, &out), c.out != nullptr) << c.in;
    EXPECT_EQ(out, c.out ? c.out : "") << c.in;
  }
  // The password is part of the address only when the flag is true; the second call passes the
  // same digest with false and it does not appear.
  EXPECT_EQ(BuildOAAddress("http://oa/x", 12, "13800000000", true, "abc", 40000, "7"),
            "http://oa/x?im=true&cid=12&user=13800000000&password=abc&port=40000&version=7");
  // The user name and version are escaped so they cannot add parameters or cut the address short:
  // "a&b=c d" becomes "a%26b%3Dc+d", and "1.0#x" becomes "1%2E0%23x".
  EXPECT_EQ(BuildOAAddress("http://oa/x", 12, "a&b=c d", false, "abc", 40001, "1.0#x"),
            "http://oa/x?im=true&cid=12&user=a%26b%3Dc+d&port=40001&version=1%2E0%23x");
  // The origin is the scheme, host and port: upper case is lowered, and the user, password, path
  // and query are dropped.
  EXPECT_EQ(OriginOfUrl("HTTP://User:pw@OA.Example.com:8080/oa?x=1"), "http://oa.example.com:8080");
  EXPECT_EQ(OriginOfUrl("https://oa.test"), "https://oa.test");
  // The origin the bridge lets in for an address of the sign-in reply.
  EXPECT_EQ(OriginOfOAAddress("https://OA.example/12?x=1"), "https://oa.example");
  // An address without a scheme is completed with http before its origin is taken.
  EXPECT_EQ(OriginOfOAAddress("oa.example.com:8080/oa"), "http://oa.example.com:8080");
  EXPECT_EQ(OriginOfOAAddress("javascript:x"), "");
  EXPECT_EQ(OriginOfOAAddress(""), "");
}

TEST(OAAddress, TheRedirectPageCannotBeLeftByItsTarget) {
  EXPECT_EQ(ScriptStringLiteral("a\"b\\c</script><x>&'\n\xE2\x80\xA8"),
            "\"a\\\"b\\\\c\\u003c/script\\u003e\\u003cx\\u003e\\u0026\\u0027\\u000a\\u2028\"");
  const std::string page = RedirectPage("http://oa/x?a=1&b=\"</script>");
  EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
  EXPECT_NE(page.find("location.replace(\"http://oa/x?a=1\\u0026b=\\\"\\u003c/script\\u003e\");"), std::string::npos);
  // The HTML parser ends a script at the first raw closing tag, even inside a string, so the
  // target's tag must not appear unescaped.
  EXPECT_EQ(page.find("</script>\");"), std::string::npos);
}

TEST_F(OALauncher, WithThePasswordTheBrowserIsSentThroughAPrivatePage) {
  auto oa = Manager();
  // The last argument, 1, asks for the sign-in with the password; the tests that pass 0 expect an
  // address without it.
  EXPECT_EQ(oa->OpenOA(12, L"某某公司", L"http://oa.example.com/oa", 1), 1);
  OAEntry e;
  ASSERT_TRUE(oa->GetEntry(12, &e));
  ASSERT_GT(e.pid, 0);
  const auto args = ArgsOf(e.pid);
  const std::vector<std::string> switches{"--disable-hang-monitor",      "--start-maximized",
                                          "--no-first-run",              "--no-default-browser-check",
                                          "--disable-infobars",          "--disable-background-networking"};
  // Six fixed switches, the profile folder, the disabled features and the address make at least
  // nine. The bound keeps the indexes below inside the list.
  ASSERT_GE(args.size(), switches.size() + 3);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6), switches);
  const std::string profile = temp.string() + "/ChromePortable/UserData/12";
  EXPECT_EQ(args[6], "--user-data-dir=" + profile);
  // The profile folder is open to its owner only.
  EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(args[args.size() - 2], "--disable-features=LocalNetworkAccessChecks,LocalNetworkAccessChecksWebSockets");
  // No general switch off of certificate checks, only the pin (none here).
  for (const auto& a : args) EXPECT_NE(a, "--ignore-certificate-errors") << a;

  const std::string app = args.back();
  ASSERT_EQ(app.rfind("--app=file://", 0), 0u) << app;
  const std::string page_path = app.substr(13);
  EXPECT_EQ(page_path.rfind(temp.string() + "/oa_pages/", 0), 0u) << page_path;
  // The copy made by the fake browser is read, not the page itself, which the manager may already
  // have removed.
  const std::string page = ReadAll(records / (std::to_string(e.pid) + ".page"));
  EXPECT_NE(page.find("\"http://oa.example.com/oa?im=true\\u0026cid=12\\u0026user=13800000000\\u0026password=" + digest +
                      "\\u0026port=40000\\u0026version=7\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("no-referrer"), std::string::npos);
  EXPECT_EQ(CommandLineOf(e.pid).find(digest), std::string::npos);

  // The page: the user's alone, and gone once the browser has ended.
  struct stat st {};
  ASSERT_EQ(::stat(page_path.c_str(), &st), 0);
  // The mask leaves only the permission bits, without the file type: 0600 for the page and 0700
  // for its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((temp / "oa_pages").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The browser is ended from outside and not through CloseAllOA, so the manager has to notice the
  // end by itself and remove the page.
  ASSERT_EQ(::kill(e.pid, SIGTERM), 0);
  EXPECT_TRUE(Until([&] { return !fs::exists(page_path); }, 8000)) << "the page outlived its browser";
}

TEST_F(OALauncher, APageLivesTenSecondsAtMost) {
  auto oa = Manager();
  (void)oa->OpenOA(3, L"公司三", L"oa.example.com/oa", 1);
  OAEntry e;
  ASSERT_TRUE(oa->GetEntry(3, &e));
  const auto args = ArgsOf(e.pid);
  const std::string page_path = args.back().substr(13);
  // The clock starts only after the browser has written its record, when part of the page's life
  // is already over; the 2000 ms taken off below allow for that.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Until([&] { return !fs::exists(page_path); }, 30000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(COvMultiOAManager::kRedirectPageLifeMs - 2000));
  // The page went because its time was up and not because the browser ended.
  EXPECT_TRUE(Alive(e.pid));
  EXPECT_EQ(oa->CloseAllOA(), 1);
  EXPECT_FALSE(Alive(e.pid));
}

TEST_F(OALauncher, ThePanelsButtonTwiceStartsOneBrowserAndRaisesItsWindow) {
  auto oa = Manager();
  (void)oa->OpenOA(12, L"某某公司", L"oa.example.com/oa", 0);
  OAEntry e;
  ASSERT_TRUE(oa->GetEntry(12, &e));
  const auto args = ArgsOf(e.pid);
  // Without the password there is no digest to hide, so the address goes straight onto the command
  // line and no redirect page is used.
  EXPECT_EQ(args.back(), "--app=http://oa.example.com/oa?im=true&cid=12&user=13800000000&port=40000&version=7");
  // The title only starts with the company's name, so the window must be found by part of its
  // title and not by the whole.
  pui::SetHeadlessProcessWindows({{e.pid, L"某某公司 - 办公"}});
  pui::ClearServiceUses();
  (void)oa->OpenOA(12, L"某某公司", L"oa.example.com/oa", 0);
  EXPECT_EQ(Started().size(), 1u);
  bool raised = false;
  // Any matching record will do, since other attention requests may be recorded as well; it must
  // name this browser's pid and report that a window was found.
  for (const auto& u : pui::ServiceUses("attention"))
    if (u["what"].asString() == "raise process" && u["pid"].asInt() == e.pid && u["found"].asBool()) raised = true;
  EXPECT_TRUE(raised);

  // Its window closed by the user: the next click starts a browser again,
  // and both are ended at the close.
  pui::SetHeadlessProcessWindows({});
  (void)oa->OpenOA(12, L"某某公司", L"oa.example.com/oa", 0);
  OAEntry again;
  ASSERT_TRUE(oa->GetEntry(12, &again));
  // With no window to raise, the entry is replaced by a new browser although the first process is
  // still running.
  EXPECT_NE(again.pid, e.pid);
  (void)ArgsOf(again.pid);
  // The first browser no longer has an entry, yet the manager must still remember it and end it
  // along with the second.
  EXPECT_EQ(oa->CloseAllOA(), 1);
  EXPECT_FALSE(Alive(e.pid));
  EXPECT_FALSE(Alive(again.pid));
  // Closing also empties the table, so the company has no entry left.
  EXPECT_FALSE(oa->GetEntry(12, &again));
}

TEST_F(OALauncher, TwoCompaniesHaveTwoBrowsersAndTwoProfiles) {
  auto oa = Manager();
  (void)oa->OpenOA(1, L"甲公司", L"http://a.example.com/", 0);
  (void)oa->OpenOA(2, L"乙公司", L"http://b.example.com/", 0);
  OAEntry a, b;
  ASSERT_TRUE(oa->GetEntry(1, &a));
  ASSERT_TRUE(oa->GetEntry(2, &b));
  ASSERT_NE(a.pid, b.pid);
  // Index 6 is the argument after the six fixed switches. Separate profiles keep the second start
  // from being handed over to the first company's browser.
  EXPECT_EQ(ArgsOf(a.pid)[6], "--user-data-dir=" + temp.string() + "/ChromePortable/UserData/1");
  EXPECT_EQ(ArgsOf(b.pid)[6], "--user-data-dir=" + temp.string() + "/ChromePortable/UserData/2");
  pui::SetHeadlessProcessWindows({{a.pid, L"甲公司"}, {b.pid, L"乙公司"}});
  // The result is the pid of the browser whose window carries the name, and 0 when no window does.
  EXPECT_EQ(oa->FindOAWindow(L"乙公司"), b.pid);
  EXPECT_EQ(oa->FindOAWindow(L"丙公司"), 0);
  pui::ClearServiceUses();
  (void)oa->OpenOA(2, L"乙公司", L"http://b.example.com/", 0);
  EXPECT_EQ(Started().size(), 2u);
  // The last attention request names the second company's browser, so the right one of the two was
  // raised.
  EXPECT_EQ(pui::ServiceUses("attention").back()["pid"].asInt(), b.pid);
  EXPECT_EQ(oa->CloseAllOA(), 1);
  EXPECT_FALSE(Alive(a.pid));
  EXPECT_FALSE(Alive(b.pid));
}

TEST_F(OALauncher, ABrowserThatIgnoresTheRequestToEndIsKilled) {
  const fs::path stubborn = dir / "stubborn";
  // TERM is ignored before the record is written, so once ArgsOf returns the script is certain to
  // ignore it. Without that order the request could end the shell early and the grace period would
  // not be tested.
  std::ofstream(stubborn) << "#!/bin/sh\ntrap '' TERM\nprintf x > '" << records.string()
                          << "'/$$.args\nwhile :; do sleep 1; done\n";
  fs::permissions(stubborn, fs::perms::owner_all);
  setenv("OA_BROWSER_PROGRAM", stubborn.c_str(), 1);
  auto oa = Manager();
  (void)oa->OpenOA(5, L"五", L"http://oa/", 0);
  OAEntry e;
  ASSERT_TRUE(oa->GetEntry(5, &e));
  (void)ArgsOf(e.pid);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(oa->CloseAllOA(), 1);
  // The lower bound shows that the manager waited out its grace period before killing; 100 ms are
  // allowed for timer differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(COvMultiOAManager::kTerminateGraceMs - 100));
  EXPECT_FALSE(Alive(e.pid));
}

TEST_F(OALauncher, RefusedAddressesAndAMissingBrowserStartNothing) {
  struct Case {
    const char* browser;  // OA_BROWSER_PROGRAM, nullptr: the fake one
    const wchar_t* url;
  } cases[] = {
      {nullptr, L"javascript:x"},
      {nullptr, L"file:///etc/passwd"},
      {"/nonexistent/chrome", L"http://oa.example.com/"},
  };
  // Copied into a string because the setenv calls in the loop may invalidate the pointer that
  // getenv returned.
  const std::string fake = std::getenv("OA_BROWSER_PROGRAM");
  for (const Case& c : cases) {
    setenv("OA_BROWSER_PROGRAM", c.browser ? c.browser : fake.c_str(), 1);
    pui::ClearServiceUses();
    auto oa = Manager();
    // The call returns 1 even when nothing was started. The failure shows in the entry's pid of 0
    // and in the message box.
    EXPECT_EQ(oa->OpenOA(9, L"九", c.url, 1), 1);
    OAEntry e;
    ASSERT_TRUE(oa->GetEntry(9, &e));
    EXPECT_EQ(e.pid, 0);
    std::vector<Json::Value> boxes;
    // Only the "answered" records are collected, so that each box shown counts once.
    for (const auto& b : pui::ServiceUses("box"))
      if (b["what"].asString() == "answered") boxes.push_back(b);
    ASSERT_EQ(boxes.size(), 1u) << platform::WideToUtf8(c.url);
    EXPECT_EQ(boxes[0]["text"].asString(), "OA系统打开失败！");
    EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
    EXPECT_EQ(boxes[0]["icon"].asString(), "information");
    // An owner of 0 means the box belongs to no window.
    EXPECT_EQ(boxes[0]["owner"].asUInt64(), 0u);
  }
  EXPECT_TRUE(Started().empty());
  // The folder may have been created, but a page written for a browser that never started must not
  // stay behind in it.
  EXPECT_FALSE(fs::exists(temp / "oa_pages") && !fs::is_empty(temp / "oa_pages"));
}

}  // namespace
}  // namespace orv_test
