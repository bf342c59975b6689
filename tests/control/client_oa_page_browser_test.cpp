// The company's OA page in a real browser, opened by the whole client program
// after sign-in: Debian's chromium (headless, through a wrapper that maps
// oa.test to loopback and marks the page's port as a public address) gets the
// redirect page, reaches http://oa.test:<p>/lamp/3 with the whole address,
// connects to the client's bridge trusting it by the pin alone, and its lamp
// command reaches the customer display (a pseudo-terminal) as 1B 73 33. The
// logout ends the browser. A wrapper that drops the Local Network Access
// switch shows what the switch is for: the same page cannot reach the bridge.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "client_signin_fixture.h"
#include "platform/shell/spawn.h"
#include "process_command_lines.h"
#include "pty_log.h"
#include "wss_client.h"

namespace {

using namespace signin_test;
using testing_support::CliProcess;

using orv_test::ProcessesHolding;
using orvtest::HexBytes;

class OAPageBrowser : public SignIn {
 protected:
  void SetUp() override {
    chromium_ = platform::FindProgram("chromium");
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    ASSERT_NO_FATAL_FAILURE(SignIn::SetUp());
    page_ = std::make_unique<CliProcess>(
        ORV_NODE_EXECUTABLE, std::vector<std::string>{std::string(ORV_SOURCE_DIR) + "/tests/fixtures/browser-page/server.js"});
    Json::Value e;
    ASSERT_TRUE(page_->ReadUntil(e, "listening", "", 20000)) << page_->Transcript();
    page_port_ = e["port"].asInt();
    SetAccounts(R"([{"cid":12,"short_name":"Twelve","is_admin":0,"oa_url":"http://oa.test:)" +
                std::to_string(page_port_) + R"(/lamp/3"}])");
    WriteSettings("OA=DEFAULT\nAUTO_UPDATE=FALSE\n");
    display_ = std::make_unique<orvtest::PtyLog>(tree_.Path("ttyS1"));
    ASSERT_TRUE(display_->ok());
    ASSERT_NO_FATAL_FAILURE(Configure({{"WEB_BRIDGE_PORT", std::to_string(orvtest::FreePort())},
                                       {"CUSTOMER_DISPLAY_DEVICE", tree_.Path("ttyS1")}}));
  }

  // The OA browser: chromium headless as the probe of this machine starts it,
  // the OA host on loopback and its port public, then the launcher's
  // arguments (without the Local Network Access switch when `drop_switch`).
  // It notes its pid, which stays chromium's own.
  std::string Wrapper(bool drop_switch) {
    std::string script = "#!/bin/sh\necho $$ >> '" + tree_.Path("chromium.pids") + "'\n";
    if (drop_switch)
      script += "for a in \"$@\"; do shift; case \"$a\" in --disable-features=LocalNetworkAccess*) ;; "
                "*) set -- \"$@\" \"$a\";; esac; done\n";
    script += "exec '" + chromium_ +
              "' --headless=new --disable-gpu --no-first-run --disable-background-networking "
              "--disable-component-update --disable-sync --disable-quic" +
              (::geteuid() == 0 ? " --no-sandbox" : "") +
              " '--host-resolver-rules=MAP oa.test 127.0.0.1' --ip-address-space-overrides=127.0.0.1:" +
              std::to_string(page_port_) + "=public \"$@\" 2>> '" + tree_.Path("chromium.err") + "'\n";
    const std::string name = drop_switch ? "chromium-without-lna.sh" : "chromium.sh";
    tree_.Write(name, script);
    ::chmod(tree_.Path(name).c_str(), 0755);
    return tree_.Path(name);
  }
  // The page's next report; its step, or "" when none came in time.
  std::string NextStep(int timeout_ms, std::string* detail = nullptr) {
    Json::Value e;
    if (!page_->ReadUntil(e, "report", "", timeout_ms)) return "";
    if (detail) *detail = e["detail"].asString();
    return e["step"].asString();
  }
  // Signs in with this OA browser; the page's request for its address.
  void SignInWith(const std::string& wrapper, ui_automation::Client& client, pid_t* pid, Json::Value* page) {
    ASSERT_NO_FATAL_FAILURE(Open(client, pid, {"OA_BROWSER_PROGRAM=" + wrapper}));
    ASSERT_NO_FATAL_FAILURE(SignInAs(client, *pid));
    ASSERT_TRUE(page_->ReadUntil(*page, "page", "", 90000))
        << page_->Transcript() << "\nbrowser: " << tree_.Read("chromium.pids") << tree_.Read("chromium.err") << OALines(*pid);
  }
  // The client's log lines of the OA launcher, for a failure.
  std::string OALines(pid_t pid) {
    std::istringstream in(tree_.ErrText(pid));
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find("OA") != std::string::npos) out += line + "\n";
    return out;
  }
  pid_t BrowserPid() {
    const std::string pids = tree_.Read("chromium.pids");
    return pids.empty() ? 0 : std::atoi(pids.c_str());
  }

  std::string chromium_;
  std::unique_ptr<CliProcess> page_;
  std::unique_ptr<orvtest::PtyLog> display_;
  int page_port_ = 0;
};

TEST_F(OAPageBrowser, ThePageOpenedAfterSignInDrivesTheDisplayOverThePinnedBridgeAndTheLogoutEndsIt) {
  ui_automation::Client client;
  pid_t pid = 0;
  Json::Value page;
  ASSERT_NO_FATAL_FAILURE(SignInWith(Wrapper(false), client, &pid, &page));
  // The whole address reached the page, the bridge's port in it.
  const std::string url = page["url"].asString();
  EXPECT_EQ(url.rfind(std::string("/lamp/3?im=true&cid=12&user=tester01&password=") + kDigest + "&port=", 0), 0u)
      << url;
  EXPECT_EQ(ProcessesHolding(kDigest), "");
  ASSERT_EQ(NextStep(60000), "open") << page_->Transcript() << tree_.ErrText(pid);
  EXPECT_EQ(NextStep(20000), "sent");
  EXPECT_EQ(HexBytes(display_->WaitBytes(3, 20000)), "1B 73 33");

  const pid_t browser = BrowserPid();
  ASSERT_GT(browser, 0);
  EXPECT_EQ(::kill(browser, 0), 0);
  ASSERT_NO_FATAL_FAILURE(Logout(client));
  EXPECT_TRUE(WaitUntil([&] { return ::kill(browser, 0) != 0; }, kLong)) << "the browser still runs";
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

TEST_F(OAPageBrowser, WithoutTheLocalNetworkAccessSwitchThePageCannotReachTheBridge) {
  ui_automation::Client client;
  pid_t pid = 0;
  Json::Value page;
  ASSERT_NO_FATAL_FAILURE(SignInWith(Wrapper(true), client, &pid, &page));
  EXPECT_NE(page["url"].asString().find(std::string("&password=") + kDigest + "&"), std::string::npos) << page;
  // An error, then the close without a close frame; nothing reached the display.
  EXPECT_EQ(NextStep(60000), "error") << page_->Transcript() << tree_.ErrText(pid);
  std::string code;
  EXPECT_EQ(NextStep(20000, &code), "close");
  EXPECT_EQ(code, "1006");
  EXPECT_EQ(HexBytes(display_->WaitBytes(1, 500)), "");
  const pid_t browser = BrowserPid();
  ASSERT_NO_FATAL_FAILURE(Logout(client));
  EXPECT_TRUE(WaitUntil([&] { return browser > 0 && ::kill(browser, 0) != 0; }, kLong));
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

}  // namespace
