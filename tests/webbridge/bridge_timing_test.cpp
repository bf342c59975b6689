// The bridge's real time limits, at their installed values: the 5 s deadline
// of a connection's TLS handshake and upgrade request, and the 15 s a notice
// waits for the page's answer. Each case takes that long, so this binary
// carries the `long` label and runs beside the rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "../platform/test_temp_dir.h"
#include "webbridge/bridge_server.h"
#include "wss_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Room above a limit for a loaded machine; more under the sanitizers.
std::chrono::milliseconds Slack() { return std::getenv("ORV_SANITIZED") ? 4000ms : 1000ms; }

class BridgeTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_.ok()) << client_.error();
    Websocket::BridgeOptions options;  // the installed limits
    options.first_port = orvtest::FreePort();
    options.port_tries = 3;
    options.user_cert_folder = dir_.File("cert");
    bridge_ = std::make_unique<Websocket::BridgeServer>(options);
    bridge_->start();
    ASSERT_TRUE(bridge_->running());
    bridge_->set_endpoints({{123, "http://oa123.test:8080"}});
  }
  void TearDown() override {
    if (bridge_) bridge_->stop();
  }
  std::string Url() const { return "wss://127.0.0.1:" + std::to_string(bridge_->port()) + "/123"; }

  TestTempDir dir_;
  orvtest::WssClient client_;
  std::unique_ptr<Websocket::BridgeServer> bridge_;
};

TEST_F(BridgeTimingTest, StalledClientsAreClosedAfterFiveSecondsWhileAPageUpgrades) {
  ASSERT_TRUE(client_.Stall("tcp", "raw-tcp", bridge_->port()));
  ASSERT_TRUE(client_.Stall("tls", "tls-idle", bridge_->port()));
  Json::Value e;
  const auto started = Clock::now();
  const std::string origin = "http://oa123.test:8080";
  ASSERT_TRUE(client_.Connect("page", Url(), &origin));
  ASSERT_TRUE(client_.ExpectEvent("page", "open|refused|error", 20000, &e));
  EXPECT_EQ(e["ev"].asString(), "open");
  EXPECT_LT(Clock::now() - started, 1000ms + Slack()) << "a stalled client held up the page";
  for (const char* name : {"tcp", "tls"}) {
    ASSERT_TRUE(client_.ExpectEvent(name, "raw-closed", 30000, &e)) << name;
    EXPECT_GE(e["ms"].asInt(), 4900) << name;  // the client's clock starts a little before the accept
    EXPECT_LE(e["ms"].asInt(), (5000ms + Slack()).count()) << name;
  }
  // An open page has no idle time-out.
  EXPECT_TRUE(client_.QuietFor("page", 1000));
  EXPECT_TRUE(bridge_->has_connection(123));
}

TEST_F(BridgeTimingTest, UnansweredNoticeEndsAfterFifteenSeconds) {
  const std::string origin = "http://oa123.test:8080";
  ASSERT_TRUE(client_.Connect("page", Url(), &origin));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("page", "open|refused|error", 20000, &e));
  ASSERT_EQ(e["ev"].asString(), "open");
  const auto end = Clock::now() + 20s;
  while (!bridge_->has_connection(123) && Clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(bridge_->has_connection(123));
  auto pending = std::async(std::launch::async, [&] {
    const auto begun = Clock::now();
    const int result = bridge_->send_msg(123, 1, "never answered");
    return std::make_pair(result, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun));
  });
  ASSERT_TRUE(client_.ExpectEvent("page", "message", 20000, &e));
  const auto [result, took] = pending.get();
  EXPECT_EQ(result, -1);
  EXPECT_GE(took, 15000ms);
  EXPECT_LE(took, 15500ms + (Slack() - 1000ms));
  // The page's late answer finds nothing and the page stays connected.
  Json::Value notice;
  std::istringstream in(e["text"].asString());
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &notice, &errors));
  ASSERT_TRUE(client_.Send("page", R"({"cmdid":2,"seq":)" + std::to_string(notice["seq"].asInt()) +
                                       R"(,"body":"ok"})"));
  EXPECT_TRUE(client_.QuietFor("page", 300));
  EXPECT_TRUE(bridge_->has_connection(123));
}

}  // namespace
