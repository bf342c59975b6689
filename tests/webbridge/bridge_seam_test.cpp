// The bridge behind the adaptor's web-bridge seam: started by the adaptor's
// Init with the installation's settings, driven through the free functions,
// stopped by the adaptor's shut-down.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "client_harness.h"
#include "uiadaptor/web_bridge.h"
#include "webbridge/websocket_bridge.h"
#include "wss_client.h"

namespace {

using namespace std::chrono_literals;
using orvtest::FreePort;
using orvtest::RunShell;



TEST(BridgeSeam, UnregisteredCallsAnswerAsBeforeAStart) {
  EXPECT_EQ(Websocket::SendMsg(123, "x"), -1);
  EXPECT_EQ(Websocket::AsyncSendMsg(123, 12, "x"), -1);
  EXPECT_EQ(Websocket::GetPort(), 0);
  EXPECT_EQ(Websocket::GetCertificatePin(), "");
  Websocket::SetEndpoints({{123, "http://oa.test"}});
  Websocket::ClearEndpoints();
  Websocket::Stop();
}

class BridgeSeamTest : public ::testing::Test {
 protected:
  struct Registered {
    Registered() { Websocket::RegisterBridge(); }
  };
  Registered registered_;
  const int port_ = FreePort();
  std::unique_ptr<testing_support::ClientHarness> harness_ = std::make_unique<testing_support::ClientHarness>(
      std::map<std::string, std::string>{{"WEB_BRIDGE_PORT", std::to_string(port_)},
                                         {"WEB_BRIDGE_ALLOWED_ORIGINS", " http://all.test:9000 , https://x.test"}});
  orvtest::WssClient client_;
};

TEST_F(BridgeSeamTest, AdaptorStartsTheBridgeAndPagesReachItsDispatcher) {
  ASSERT_TRUE(client_.ok()) << client_.error();
  ASSERT_GE(Websocket::GetPort(), port_);
  const int port = Websocket::GetPort();
  std::mutex mutex;
  std::vector<std::pair<int, int>> seen;  // (cmdid, company)
  harness_->adaptor->SetWebCommandHandler([&](const std::string&, int cmdid, int, int company) {
    std::lock_guard<std::mutex> hold(mutex);
    seen.emplace_back(cmdid, company);
  });
  Websocket::SetEndpoints({{123, "http://oa.test"}});
  const std::string url = "wss://127.0.0.1:" + std::to_string(port) + "/123";
  const std::string oa = "http://oa.test", all = "http://all.test:9000";
  ASSERT_TRUE(client_.Connect("p", url, &oa));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("p", "open|refused|error", 20000, &e));
  ASSERT_EQ(e["ev"].asString(), "open");
  ASSERT_TRUE(client_.Connect("q", url, &all));  // from the installation's list
  ASSERT_TRUE(client_.ExpectEvent("q", "open|refused|error", 20000, &e));
  ASSERT_EQ(e["ev"].asString(), "open");
  ASSERT_TRUE(client_.Send("q", R"({"cmdid":18,"body":"{\"mode\":2}"})"));
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (!seen.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(seen[0], std::make_pair(18, 123));
  ASSERT_TRUE(client_.Answer("q", "ok"));
  EXPECT_EQ(Websocket::SendMsg(123, "notice"), 0);

  // The pin is the one of the certificate the bridge presents.
  const std::string pin = RunShell("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                   " 2>/dev/null | openssl x509 -pubkey -noout | openssl pkey -pubin -outform der"
                                   " | openssl dgst -sha256 -binary | base64");
  EXPECT_FALSE(pin.empty());
  EXPECT_EQ(Websocket::GetCertificatePin(), pin);

  // Logout: the endpoints go and their pages are closed.
  Websocket::ClearEndpoints();
  ASSERT_TRUE(client_.ExpectEvent("p", "close", 20000, &e));
  EXPECT_EQ(e["code"].asInt(), 1000);
}

// The adaptor's Init leaves the bridge starting on a thread of its own: the
// first call after it (here the endpoints, before anyone asked for the port)
// finds it listening, and a shut-down right after Init ends it for good.
TEST_F(BridgeSeamTest, CallsRightAfterTheStartFindTheBridgeStarted) {
  ASSERT_TRUE(client_.ok()) << client_.error();
  Websocket::SetEndpoints({{123, "http://oa.test"}});
  const std::string url = "wss://127.0.0.1:" + std::to_string(port_) + "/123";
  const std::string oa = "http://oa.test";
  ASSERT_TRUE(client_.Connect("p", url, &oa));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("p", "open|refused|error", 20000, &e));
  EXPECT_EQ(e["ev"].asString(), "open");
  EXPECT_EQ(Websocket::GetPort(), port_);

  harness_.reset();
  harness_ = std::make_unique<testing_support::ClientHarness>(
      std::map<std::string, std::string>{{"WEB_BRIDGE_PORT", std::to_string(port_)}});
  harness_.reset();  // at once: the stop waits for the start, which cannot outlive it
  EXPECT_EQ(Websocket::GetPort(), 0);
  ASSERT_TRUE(client_.Connect("q", url, &oa));
  ASSERT_TRUE(client_.ExpectEvent("q", "open|refused|error|close", 20000, &e));
  EXPECT_NE(e["ev"].asString(), "open");
}

TEST_F(BridgeSeamTest, AdaptorShutDownWhilePagesSendDropsTheirCommands) {
  ASSERT_TRUE(client_.ok()) << client_.error();
  Websocket::SetEndpoints({{123, "http://oa.test"}});
  std::atomic<int> handled{0};
  harness_->adaptor->SetWebCommandHandler([&](const std::string&, int, int, int) { ++handled; });
  const std::string url = "wss://127.0.0.1:" + std::to_string(Websocket::GetPort()) + "/123";
  const std::string oa = "http://oa.test";
  ASSERT_TRUE(client_.Connect("p", url, &oa));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("p", "open", 20000, &e));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(client_.Send("p", R"({"cmdid":19,"body":"{\"num\":1}"})"));
  while (handled.load() == 0) std::this_thread::sleep_for(1ms);
  harness_.reset();  // the adaptor's shut-down stops the bridge; the page is closed
  ASSERT_TRUE(client_.ExpectEvent("p", "close", 20000, &e));
  EXPECT_EQ(Websocket::SendMsg(123, "after"), -1);
  EXPECT_EQ(Websocket::GetPort(), 0);
}

}  // namespace
