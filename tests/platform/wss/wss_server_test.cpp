// The TLS WebSocket server against the Node client fixture over loopback.
#include "platform/wss/wss_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "../test_temp_dir.h"
#include "wss_client.h"

namespace {

using platform::wss::ConnectionId;
using platform::wss::LogLevel;
using platform::wss::UpgradeRequest;
using namespace std::chrono_literals;

// Echoes every text message; refuses the path "/refuse" with 403.
class EchoHandler : public platform::wss::Handler {
 public:
  // Set by StartServer. Tests that build a Server themselves leave it null, which works because no
  // client connects in them; OnMessage uses it unchecked.
  platform::wss::Server* server = nullptr;

  // 0 lets the upgrade go on, and any other value is the HTTP status of the refusal. The request
  // is recorded first, so refused ones are in upgrades as well.
  int OnUpgrade(ConnectionId, const UpgradeRequest& request) override {
    std::lock_guard<std::mutex> hold(mutex_);
    upgrades.push_back(request);
    return request.target == "/refuse" ? 403 : 0;
  }
  void OnOpen(ConnectionId id, const std::string&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    opened.push_back(id);
    changed_.notify_all();
  }
  // Takes no lock, since it touches none of the recorded lists. Holding mutex_ over Send or Close
  // would block forever if the server logged from within them, because Log takes the same mutex.
  void OnMessage(ConnectionId id, const std::string& text) override {
    // "close 4001" closes with code 4001: the prefix is six characters long and the rest is read
    // as a number. A text such as "close x" would make std::stoi throw.
    if (text.rfind("close ", 0) == 0) return server->Close(id, std::stoi(text.substr(6)));
    server->Send(id, "echo:" + text);
  }
  void OnClose(ConnectionId, int code, const std::string&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_codes.push_back(code);
    changed_.notify_all();
  }
  void Log(LogLevel, const std::string& line) override {
    std::lock_guard<std::mutex> hold(mutex_);
    logs.push_back(line);
  }
  bool WaitOpened(size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, 20s, [&] { return opened.size() >= n; });
  }
  // Returns a copy made under the lock, so that a test can walk through it while the server goes
  // on logging.
  std::vector<std::string> Logs() {
    std::lock_guard<std::mutex> hold(mutex_);
    return logs;
  }

  // Public, since the tests read the lists directly; they must hold this mutex while the server
  // runs, as its callbacks change them.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UpgradeRequest> upgrades;
  std::vector<ConnectionId> opened;
  std::vector<int> closed_codes;
  std::vector<std::string> logs;
};

// Holds a listening socket on 127.0.0.1:port (0: any); port() tells which.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure port_ stays 0, which is how a test learns that the port was already taken.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0) return;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~PortHolder() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class WssServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // certificate or a client.
    ASSERT_TRUE(orvtest::MakeTestCertificate(dir_.path(), &tls_.certificate_pem, &tls_.private_key_pem));
    ASSERT_TRUE(client_.ok()) << client_.error();
  }
  // Listen picks the port and Start begins serving with the certificate, in that order. The
  // handler gets its server pointer before Start, because a message may arrive as soon as the
  // server runs. The returned server lives in the test body and so is destroyed before handler_,
  // which it points to.
  std::unique_ptr<platform::wss::Server> StartServer(platform::wss::ServerOptions options) {
    auto server = std::make_unique<platform::wss::Server>(options, &handler_);
    handler_.server = server.get();
    const auto listened = server->Listen();
    // EXPECT, not ASSERT: the fatal macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_GT(listened.port, 0);
    EXPECT_TRUE(server->Start(tls_));
    return server;
  }
  std::string Url(int port, const std::string& path) { return "wss://127.0.0.1:" + std::to_string(port) + path; }

  TestTempDir dir_;
  platform::wss::TlsSettings tls_;
  EchoHandler handler_;
  orvtest::WssClient client_;
};

TEST_F(WssServerTest, UpgradeHookSeesTheRequestAndMessagesEcho) {
  auto server = StartServer({});
  const std::string origin = "http://oa.test:8080";
  ASSERT_TRUE(client_.Connect("a", Url(server->port(), "/123/"), &origin));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("a", "open|refused|error", 20000, &e));
  ASSERT_EQ(e["ev"], "open") << e.toStyledString();
  {
    // The lock ends with this block. Kept longer, it would hold up OnUpgrade for the second
    // connection below.
    std::lock_guard<std::mutex> hold(handler_.mutex_);
    ASSERT_EQ(handler_.upgrades.size(), 1u);
    EXPECT_EQ(handler_.upgrades[0].target, "/123/");
    EXPECT_TRUE(handler_.upgrades[0].has_origin);
    EXPECT_EQ(handler_.upgrades[0].origin, origin);
    EXPECT_EQ(handler_.upgrades[0].host, "127.0.0.1:" + std::to_string(server->port()));
  }
  // The two-byte UTF-8 character and the quotes check that text passes unchanged through the
  // fixture's JSON and the server's frames.
  const std::string text = "h\xC3\xA9llo {\"cmdid\":1}";
  ASSERT_TRUE(client_.Send("a", text));
  ASSERT_TRUE(client_.ExpectEvent("a", "message", 20000, &e));
  EXPECT_EQ(e["text"].asString(), "echo:" + text);

  // Without an Origin the hook is told so.
  ASSERT_TRUE(client_.Connect("b", Url(server->port(), "/x"), nullptr));
  ASSERT_TRUE(client_.ExpectEvent("b", "open|refused|error", 20000, &e));
  // Declared after server, so it is released first; callbacks made while the server shuts down can
  // then take the mutex.
  std::lock_guard<std::mutex> hold(handler_.mutex_);
  EXPECT_FALSE(handler_.upgrades.back().has_origin);
}

TEST_F(WssServerTest, RefusedUpgradeGetsItsStatusAndNoOpen) {
  auto server = StartServer({});
  const std::string origin = "http://oa.test";
  ASSERT_TRUE(client_.Connect("r", Url(server->port(), "/refuse"), &origin));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("r", "open|refused|error", 20000, &e));
  EXPECT_EQ(e["ev"], "refused");
  EXPECT_EQ(e["status"].asInt(), 403);
  std::lock_guard<std::mutex> hold(handler_.mutex_);
  // The client's view is not enough: this checks that the server did not report the connection as
  // open either.
  EXPECT_TRUE(handler_.opened.empty());
}

TEST_F(WssServerTest, PortRuleSkipsBusyPortsAndGivesUp) {
  PortHolder first(0);
  ASSERT_GT(first.port(), 0);
  // If the next port belongs to another program, this holder gets port 0, but the port is still
  // busy. The two-try case below therefore holds either way, and only the later part has to be
  // skipped.
  PortHolder second(first.port() + 1);
  {
    platform::wss::ServerOptions options;
    options.first_port = first.port();
    options.port_tries = 2;
    // Built directly, because StartServer expects Listen to succeed.
    platform::wss::Server server(options, &handler_);
    const auto result = server.Listen();
    EXPECT_EQ(result.port, 0);
    EXPECT_FALSE(result.socket_failed);
    EXPECT_EQ(result.error_number, EADDRINUSE);
    // Without a listening port, Start must refuse.
    EXPECT_FALSE(server.Start(tls_));
  }
  if (second.port() == 0) GTEST_SKIP() << "the port after an ephemeral one is in use";
  platform::wss::ServerOptions options;
  options.first_port = first.port();
  options.port_tries = 20;
  platform::wss::Server server(options, &handler_);
  const auto result = server.Listen();
  EXPECT_GT(result.port, second.port());
  // Twenty tries cover the first port and the 19 after it. With first at 40000 and second at
  // 40001, the result lies between 40002 and 40019.
  EXPECT_LE(result.port, first.port() + 19);
}

TEST_F(WssServerTest, StalledClientsAreClosedAtTheDeadlineWhileOthersUpgrade) {
  platform::wss::ServerOptions options;
  options.handshake_timeout = 1500ms;
  auto server = StartServer(options);
  // Both stalled clients are connected before the clock starts, so the page has to upgrade while
  // they hang.
  ASSERT_TRUE(client_.Stall("tcp", "raw-tcp", server->port()));
  ASSERT_TRUE(client_.Stall("tls", "tls-idle", server->port()));
  Json::Value e;
  const auto started = std::chrono::steady_clock::now();
  const std::string origin = "http://oa.test";
  ASSERT_TRUE(client_.Connect("page", Url(server->port(), "/1"), &origin));
  ASSERT_TRUE(client_.ExpectEvent("page", "open|refused|error", 20000, &e));
  EXPECT_EQ(e["ev"], "open");
  // Below the 1500 ms deadline on purpose: a page that had to wait until the stalled clients were
  // closed would take longer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms) << "a stalled client held up the page";
  for (const char* name : {"tcp", "tls"}) {
    ASSERT_TRUE(client_.ExpectEvent(name, "raw-closed", 20000, &e)) << name;
    // The lower bound catches a server that drops silent clients early instead of at the deadline.
    EXPECT_GE(e["ms"].asInt(), 1000) << name;
    EXPECT_LE(e["ms"].asInt(), 1500 + 5000) << name;  // the deadline, with room for a loaded machine
  }
  // The open page is never closed for idleness.
  EXPECT_TRUE(client_.QuietFor("page", 300));
}

TEST_F(WssServerTest, OversizedMessageClosesWith1009AndBinaryIsDropped) {
  platform::wss::ServerOptions options;
  options.max_message = 1024 * 1024;
  auto server = StartServer(options);
  const std::string origin = "http://oa.test";
  ASSERT_TRUE(client_.Connect("a", Url(server->port(), "/1"), &origin));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("a", "open|refused|error", 20000, &e));
  Json::Value c;
  c["op"] = "send-binary";
  c["name"] = "a";
  ASSERT_TRUE(client_.Command(c));
  ASSERT_TRUE(client_.Send("a", "still here"));
  // The binary message went first on this connection. If it were echoed or closed the link, that
  // event would arrive before this echo, so "close" is awaited too and would show up here as a
  // wrong text.
  ASSERT_TRUE(client_.ExpectEvent("a", "message|close", 20000, &e));
  EXPECT_EQ(e["text"].asString(), "echo:still here");
  // The object is reused: the name "a" stays, and only the operation and the size change. 2 MiB is
  // twice the limit set above.
  c["op"] = "send-size";
  c["bytes"] = 2 * 1024 * 1024;
  ASSERT_TRUE(client_.Command(c));
  ASSERT_TRUE(client_.ExpectEvent("a", "close", 20000, &e));
  EXPECT_EQ(e["code"].asInt(), 1009);
  // A new connection shows that the error ended only the one that caused it.
  ASSERT_TRUE(client_.Connect("b", Url(server->port(), "/1"), &origin));
  ASSERT_TRUE(client_.ExpectEvent("b", "open|refused|error", 20000, &e));
  EXPECT_EQ(e["ev"], "open");
  bool logged = false;
  for (const auto& line : handler_.Logs()) logged = logged || line.find("binary message dropped") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(WssServerTest, CloseWithCodeAndStopClosesEveryConnection) {
  auto server = StartServer({});
  const std::string origin = "http://oa.test";
  Json::Value e;
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(client_.Connect(name, Url(server->port(), "/1"), &origin));
    // Waits for each connection in turn, so all three have finished their upgrade before the
    // closes begin.
    ASSERT_TRUE(client_.ExpectEvent(name, "open|refused|error", 20000, &e));
  }
  // The handler turns this text into a close from the server's side with the given code.
  ASSERT_TRUE(client_.Send("a", "close 4001"));
  ASSERT_TRUE(client_.ExpectEvent("a", "close", 20000, &e));
  EXPECT_EQ(e["code"].asInt(), 4001);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(server->Stop(2000ms));
  // Staying under the limit passed to Stop shows that it returned because the connections had
  // closed, not because its time ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
  for (const char* name : {"b", "c"}) {
    ASSERT_TRUE(client_.ExpectEvent(name, "close", 20000, &e)) << name;
    // 1001 is the WebSocket code for an endpoint that is going away. Only b and c are checked, as
    // a was closed before.
    EXPECT_EQ(e["code"].asInt(), 1001) << name;
  }
  // Sends after the stop are dropped; a second stop returns at once.
  server->Send(1, "late");
  EXPECT_TRUE(server->Stop(100ms));
}

TEST_F(WssServerTest, LogsTheAcceptAndHandshakeSteps) {
  auto server = StartServer({});
  const std::string origin = "http://oa.test";
  ASSERT_TRUE(client_.Connect("a", Url(server->port(), "/1"), &origin));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("a", "open", 20000, &e));
  const auto logs = handler_.Logs();
  // These lines must appear in this order, but others may stand between them: the loop moves on to
  // the next wanted line only when the current one is found, and reaches 5 when none is missing.
  std::vector<std::string> wanted = {"async_accept end", "try handshake",      "handshake end",
                                     "start read_handshake", "read_handshake end"};
  size_t at = 0;
  for (const auto& line : logs)
    if (at < wanted.size() && line == wanted[at]) ++at;
  EXPECT_EQ(at, wanted.size());
  // Looked for anywhere in the log, as its place among the steps is not checked.
  EXPECT_NE(std::find(logs.begin(), logs.end(), "start accept first"), logs.end());
}

}  // namespace
