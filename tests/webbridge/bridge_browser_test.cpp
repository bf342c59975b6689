// A real headless Chromium against the bridge host: the OA page, served as
// http://oa.test:<p>/ and marked as a public address, opens the bridge,
// sends a lamp command the host's adaptor receives and answers a notice. It
// trusts exactly the bridge's certificate through its pin, and Local Network
// Access is switched off as the OA launcher does. Without the pin, without
// that switch, or from another origin, the page does not get through.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/test_temp_dir.h"
#include "cli_process.h"
#include "wss_client.h"

namespace {

using testing_support::CliProcess;
constexpr char kChromium[] = "/usr/bin/chromium";

struct Launch {
  bool pin = true;
  bool local_network_switch = true;
  const char* host = "oa.test";  // the page's host name
};

class BridgeBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    page_ = std::make_unique<CliProcess>(ORV_NODE_EXECUTABLE,
                                         std::vector<std::string>{std::string(ORV_SOURCE_DIR) +
                                                                  "/tests/fixtures/browser-page/server.js"});
    Json::Value e;
    ASSERT_TRUE(page_->ReadUntil(e, "listening", "", 20000)) << page_->Transcript();
    page_port_ = e["port"].asInt();
    host_ = std::make_unique<CliProcess>(
        ORV_BRIDGE_HOST, std::vector<std::string>{"--port", std::to_string(orvtest::FreePort()), "--endpoint",
                                                  "123=http://oa.test:" + std::to_string(page_port_)});
    ASSERT_TRUE(host_->ReadUntil(e, "ready", "", 30000)) << host_->Transcript();
    bridge_port_ = e["port"].asInt();
    pin_ = e["pin"].asString();
    ASSERT_FALSE(pin_.empty());
  }
  void TearDown() override {
    if (browser_) browser_->Signal(SIGTERM);
    browser_.reset();
  }

  void Open(const Launch& launch) {
    const std::string page = "http://" + std::string(launch.host) + ":" + std::to_string(page_port_);
    std::vector<std::string> args = {
        // A fresh profile each time: without one the pin switch is ignored.
        "--headless=new", "--no-first-run", "--disable-gpu",
        "--user-data-dir=" + profile_.File("profile" + std::to_string(++launches_)),
        "--host-resolver-rules=MAP oa.test 127.0.0.1, MAP evil.test 127.0.0.1",
        // The OA page counts as a public address, as on a company's server.
        "--ip-address-space-overrides=127.0.0.1:" + std::to_string(page_port_) + "=public"};
    if (geteuid() == 0) args.push_back("--no-sandbox");
    if (launch.pin) args.push_back("--ignore-certificate-errors-spki-list=" + pin_);
    if (launch.local_network_switch)
      args.push_back("--disable-features=LocalNetworkAccessChecks,LocalNetworkAccessChecksWebSockets");
    args.push_back(page + "/?bridge=" + std::to_string(bridge_port_) + "&company=123");
    browser_ = std::make_unique<CliProcess>(kChromium, args);
    ASSERT_TRUE(browser_->started());
  }
  // The page's next report; its step, or "" when none came in time.
  std::string NextStep(int timeout_ms, std::string* detail = nullptr) {
    Json::Value e;
    if (!page_->ReadUntil(e, "report", "", timeout_ms)) return "";
    if (detail) *detail = e["detail"].asString();
    return e["step"].asString();
  }

  TestTempDir profile_;
  std::unique_ptr<CliProcess> page_, host_, browser_;
  int page_port_ = 0, bridge_port_ = 0, launches_ = 0;
  std::string pin_;
};

TEST_F(BridgeBrowserTest, PinnedOaPageSendsACommandAndAnswersANotice) {
  Open({});
  ASSERT_EQ(NextStep(60000), "open") << page_->Transcript();
  ASSERT_EQ(NextStep(20000), "sent");
  Json::Value e;
  ASSERT_TRUE(host_->ReadUntil(e, "command", "", 20000)) << host_->Transcript();
  EXPECT_EQ(e["cmdid"].asInt(), 18);
  EXPECT_EQ(e["company"].asInt(), 123);
  EXPECT_EQ(e["body"].asString(), R"({"mode":1})");
  host_->Send("notice 123 lamp on");
  std::string detail;
  EXPECT_EQ(NextStep(20000, &detail), "answered");
  EXPECT_EQ(detail, "lamp on");
  ASSERT_TRUE(host_->ReadUntil(e, "notice", "", 20000)) << host_->Transcript();
  EXPECT_EQ(e["result"].asInt(), 0);
}

TEST_F(BridgeBrowserTest, PageDoesNotGetThroughWithoutPinSwitchOrItsOrigin) {
  const struct {
    const char* what;
    Launch launch;
  } cases[] = {
      {"without the pin", {false, true, "oa.test"}},
      {"without the Local Network Access switch", {true, false, "oa.test"}},
      {"from another origin", {true, true, "evil.test"}},
  };
  for (const auto& c : cases) {
    Open(c.launch);
    // The page reports in order: an error, then the close without a close frame.
    EXPECT_EQ(NextStep(60000), "error") << c.what << "\n" << page_->Transcript();
    std::string code;
    EXPECT_EQ(NextStep(20000, &code), "close") << c.what;
    EXPECT_EQ(code, "1006") << c.what;
    browser_->Signal(SIGTERM);
    browser_.reset();
  }
  Json::Value e;
  EXPECT_FALSE(host_->ReadUntil(e, "command", "", 300)) << host_->Transcript();
}

}  // namespace
