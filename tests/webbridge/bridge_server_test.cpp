// The bridge server and its message protocol against the Node client fixture
// over loopback; page commands reach a real adaptor.
#include "webbridge/bridge_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "../platform/test_temp_dir.h"
#include "client_harness.h"
#include "common/log_manager.h"
#include "uiadaptor/web_bridge.h"
#include "wss_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvtest::FreePort;

// SetUp fills this with a braced list, so the order of the fields matters: body, then cmdid, seq
// and company.
struct Command {
  std::string body;
  int cmdid, seq, company;
};

// What the adaptor's web command handler received.
class Commands {
 public:
  // Called from the adaptor's handler while the test may be waiting in WaitFor, hence the lock and
  // the wake-up.
  void Add(const Command& c) {
    std::lock_guard<std::mutex> hold(mutex_);
    list_.push_back(c);
    cv_.notify_all();
  }
  // Waits until n commands have arrived in total since the fixture was built, not n more, and
  // copies the nth. Counting starts at 1, so n must not be 0. After 20 s it returns false and
  // leaves *last as it was.
  bool WaitFor(size_t n, Command* last) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!cv_.wait_for(hold, 20s, [&] { return list_.size() >= n; })) return false;
    *last = list_[n - 1];
    return true;
  }
  size_t size() {
    std::lock_guard<std::mutex> hold(mutex_);
    return list_.size();
  }

 private:
  // Guards list_; cv_ is signalled each time the list grows.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Command> list_;
};

// A port p that is free now, with p+1 free too (good enough on loopback).

class BridgeServerTest : public ::testing::Test {
 protected:
  // The handler is in place before a test can start the bridge, so no page command arrives without
  // a receiver.
  void SetUp() override {
    ASSERT_TRUE(client_.ok()) << client_.error();
    harness_.adaptor->SetWebCommandHandler(
        [this](const std::string& body, int cmdid, int seq, int company) { commands_.Add({body, cmdid, seq, company}); });
  }
  // The pointer is null in a test that builds its own servers and never calls StartBridge.
  void TearDown() override {
    if (bridge_) bridge_->stop();
  }
  // Starts bridge_ with short limits so that time-outs can be tested quickly, and lists companies
  // 123 and 456. It takes first_port 40000 and answer_timeout 15000 ms to mean "not chosen" and
  // replaces them; other values, such as the 1000 ms of the time-out test, are kept. port_tries,
  // upgrade_timeout and the certificate folder are overwritten whatever the caller set.
  void StartBridge(Websocket::BridgeOptions options = {}) {
    options.first_port = options.first_port == 40000 ? FreePort() : options.first_port;
    options.port_tries = 3;
    options.upgrade_timeout = 1500ms;
    if (options.answer_timeout == 15000ms) options.answer_timeout = 1500ms;
    options.user_cert_folder = dir_.File("cert");
    bridge_ = std::make_unique<Websocket::BridgeServer>(options);
    bridge_->start();
    ASSERT_TRUE(bridge_->running());
    bridge_->set_endpoints({{123, "http://oa123.test:8080"}, {456, "http://oa456.test"}});
  }
  // Uses the port the bridge really took, which may lie above first_port, so the bridge must be
  // running.
  std::string Url(const std::string& path) { return "wss://127.0.0.1:" + std::to_string(bridge_->port()) + path; }
  // Connects `name` to path with origin; the event kind ("open", "refused").
  Json::Value Connect(const std::string& name, const std::string& path, const char* origin,
                      const std::string* host = nullptr) {
    std::string o = origin ? origin : "";
    // A null origin is passed on as a null pointer, which keeps "no origin" apart from an empty
    // one.
    EXPECT_TRUE(client_.Connect(name, Url(path), origin ? &o : nullptr, host));
    Json::Value e;
    EXPECT_TRUE(client_.ExpectEvent(name, "open|refused|error|close", 20000, &e)) << name;
    return e;
  }
  // A page can see "open" before the server has listed its connection, so tests that need the
  // connection on the server side poll here. The assertion ends only this helper; the calling test
  // runs on after a failure.
  void WaitConnected(int company, bool connected = true) {
    const auto end = Clock::now() + 20s;
    while (bridge_->has_connection(company) != connected && Clock::now() < end) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(bridge_->has_connection(company), connected);
  }
  // Takes the next message event of the named page and parses its text as JSON. A time-out or bad
  // JSON marks the test as failed but still returns a value.
  Json::Value NextMessage(const std::string& name, int timeout_ms = 20000) {
    Json::Value e, parsed;
    EXPECT_TRUE(client_.ExpectEvent(name, "message", timeout_ms, &e)) << name;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(e["text"].asString());
    EXPECT_TRUE(Json::parseFromStream(b, in, &parsed, &errors)) << e["text"].asString();
    return parsed;
  }

  // Members are destroyed in reverse order, so the bridge goes first, while the client, the
  // command list, the folder and the adaptor still exist.
  testing_support::ClientHarness harness_;
  TestTempDir dir_;
  Commands commands_;
  orvtest::WssClient client_;
  std::unique_ptr<Websocket::BridgeServer> bridge_;
};

// A path that names no listed company gives 404, and a wrong origin gives 403. "/1234" is a
// well-formed path but 1234 is not an endpoint, hence 404. The origin of company 456 is valid only
// for its own path, so on "/123" it gives 403.
TEST_F(BridgeServerTest, PathsOriginsAndHostsDecideTheUpgrade) {
  StartBridge({});
  const struct {
    const char* path;
    const char* origin;
    const char* result;
    int status;
  } cases[] = {
      {"/123", "http://oa123.test:8080", "open", 0},   {"/123/", "https://oa123.test:8080", "open", 0},
      {"/123", "https://oa123.test", "open", 0},       {"/1234", "http://oa123.test:8080", "refused", 404},
      {"/123/x", "http://oa123.test:8080", "refused", 404}, {"/999", "http://oa123.test:8080", "refused", 404},
      {"/", "http://oa123.test:8080", "refused", 404}, {"/123", "https://evil.test", "refused", 403},
      {"/123", nullptr, "refused", 403},               {"/123", "null", "refused", 403},
      {"/123", "file://", "refused", 403},             {"/123", "http://oa456.test", "refused", 403},
      {"/123", "http://oa123.test", "refused", 403},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets a client name of its own, so events of pages still open from earlier rows
    // cannot be mistaken for this one's.
    const std::string name = "c" + std::to_string(n++);
    const Json::Value e = Connect(name, c.path, c.origin);
    EXPECT_EQ(e["ev"].asString(), c.result) << c.path << " " << (c.origin ? c.origin : "(none)");
    // Rows expected to open carry 0, as there is no refusal status to compare.
    if (c.status) {
      EXPECT_EQ(e["status"].asInt(), c.status) << c.path << " " << (c.origin ? c.origin : "(none)");
    }
  }
  // Path and origin are right here, so the 403 can only come from the Host value.
  const std::string other_host = "evil.test:" + std::to_string(bridge_->port());
  const Json::Value e = Connect("h", "/123", "http://oa123.test:8080", &other_host);
  EXPECT_EQ(e["ev"].asString(), "refused");
  EXPECT_EQ(e["status"].asInt(), 403);
  // The OA launcher's origin and the installation's list.
  bridge_->allow_origin(123, "http://launcher.test:81");
  EXPECT_EQ(Connect("l", "/123", "http://launcher.test:81")["ev"].asString(), "open");
}

TEST_F(BridgeServerTest, PortRuleTakesTheNextFreePortAndGivesUp) {
  // A listener of another program on the first port.
  Websocket::BridgeOptions held;
  held.first_port = FreePort();
  // With a single try the server gets exactly this port or none, which the assertion on
  // first.port() relies on.
  held.port_tries = 1;
  held.user_cert_folder = dir_.File("held");
  Websocket::BridgeServer first(held);
  first.start();
  ASSERT_EQ(first.port(), held.first_port);
  Websocket::BridgeOptions options = held;
  // Twenty tries cover first_port to first_port + 19. The first is taken, so the result must lie
  // above it and at most 19 higher.
  options.port_tries = 20;
  options.user_cert_folder = dir_.File("cert");
  Websocket::BridgeServer second(options);
  second.start();
  EXPECT_GT(second.port(), held.first_port);
  EXPECT_LE(second.port(), held.first_port + 19);
  // The only port it may try is still held by the first server, so it ends with port 0 and not
  // running.
  options.port_tries = 1;
  Websocket::BridgeServer third(options);
  third.start();
  EXPECT_EQ(third.port(), 0);
  EXPECT_FALSE(third.running());
}

// Ignored rows give no event to wait for. The proof is the order on one connection: the last row
// is a valid command, so once it has arrived the rows before it have been handled, and the total
// must equal the number of valid rows. The row with 65547, which is 65536 + 11, is expected to
// arrive as 11.
TEST_F(BridgeServerTest, CommandsAreDispatchedWithTheirCompanyAndOthersIgnored) {
  StartBridge({});
  ASSERT_EQ(Connect("p", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  const struct {
    const char* text;
    int cmdid;  // 0: ignored
  } cases[] = {
      {R"({"cmdid":18,"seq":3,"body":"{\"mode\":1}"})", 18},
      {R"({"cmdid":65547,"seq":4,"body":"x"})", 11},
      {R"(/* c */ {"cmdid":14,"seq":5,"body":"y", "rslt": 1})", 14},
      {R"({"cmdid":11,"body":{"a":1}})", 0},
      {"null", 0},
      {"not json", 0},
      {R"({"cmdid":"11","body":"x"})", 0},
      {R"({"cmdid":11,"seq":"5","body":"x"})", 0},
      {R"({"cmdid":11,"rslt":"x","body":"x"})", 0},
      {R"({"cmdid":3,"body":"x"})", 0},
      {R"([1,2])", 0},
      {R"({"cmdid":20,"seq":9,"body":"{}"})", 20},
  };
  size_t dispatched = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(client_.Send("p", c.text));
    if (c.cmdid == 0) continue;
    Command got;
    // The count goes up first because WaitFor counts from 1; an ignored row that slipped through
    // would take the next place and fail the comparison of cmdid.
    ASSERT_TRUE(commands_.WaitFor(++dispatched, &got)) << c.text;
    EXPECT_EQ(got.cmdid, c.cmdid) << c.text;
    EXPECT_EQ(got.company, 123) << c.text;
  }
  EXPECT_EQ(commands_.size(), dispatched);
  EXPECT_TRUE(client_.QuietFor("p", 200));  // still open, nothing sent back
}

// With two pages of one company open, sends go to the one that connected last.
TEST_F(BridgeServerTest, NoticesWaitForTheAnswerOfTheLatestPage) {
  StartBridge({});
  ASSERT_EQ(Connect("old", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  ASSERT_EQ(Connect("new", "/123/", "http://oa123.test:8080")["ev"].asString(), "open");
  // The page may see its upgrade answered before the server has listed it: a
  // command of the page shows that it is.
  ASSERT_TRUE(client_.Send("new", R"({"cmdid":20,"body":"{}"})"));
  Command seen;
  ASSERT_TRUE(commands_.WaitFor(1, &seen));
  // The answer is set up before the send, because send_msg blocks until the page answers or the
  // time runs out.
  ASSERT_TRUE(client_.Answer("new", "ok"));
  EXPECT_EQ(bridge_->send_msg(123, 1, "n\xC3\xB6tice"), 0);
  const Json::Value m = NextMessage("new");
  EXPECT_EQ(m["cmdid"].asInt(), 1);
  EXPECT_EQ(m["body"].asString(), "n\xC3\xB6tice");
  EXPECT_GT(m["seq"].asInt(), 0);
  // An empty answer counts as none.
  ASSERT_TRUE(client_.Answer("new", ""));
  // The page does reply, but with an empty body, so the call gives -1 as if no answer had come.
  EXPECT_EQ(bridge_->send_msg(123, 1, "second"), -1);
  (void)NextMessage("new");
  // When the later page closes, the earlier one gets the sends.
  Json::Value close;
  close["op"] = "close";
  close["name"] = "new";
  ASSERT_TRUE(client_.Command(close));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("new", "close", 20000, &e));
  const auto end = Clock::now() + 20s;
  int result = -1;
  // The server may learn of the close a little after the client does, and a send in that gap can
  // still succeed without reaching "old". So the notice is sent again until "old" receives one or
  // a send fails.
  while (Clock::now() < end && (result = bridge_->async_send_msg(123, 13, "")) == 0) {
    Json::Value got;
    if (client_.ExpectEvent("old", "message", 200, &got)) break;
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(client_.QuietFor("new", 100));
}

TEST_F(BridgeServerTest, UnansweredNoticeTimesOutAndLateOrWrongAnswersAreIgnored) {
  Websocket::BridgeOptions options;
  options.answer_timeout = 1000ms;
  StartBridge(options);
  ASSERT_EQ(Connect("p", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  WaitConnected(123);
  // send_msg blocks for the whole time-out, so it runs on another thread while this one plays the
  // page and reads the notice's seq.
  auto pending = std::async(std::launch::async, [&] {
    const auto started = Clock::now();
    const int r = bridge_->send_msg(123, 1, "wait");
    return std::make_pair(r, Clock::now() - started);
  });
  const Json::Value notice = NextMessage("p");
  const int seq = notice["seq"].asInt();
  // A command that carries the notice's seq is a command, not an answer.
  ASSERT_TRUE(client_.Send("p", R"({"cmdid":11,"seq":)" + std::to_string(seq) + R"(,"body":"x"})"));
  const auto [result, took] = pending.get();
  EXPECT_EQ(result, -1);
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 1500ms + 5s);  // the time-out, with room for a loaded machine
  Command got;
  ASSERT_TRUE(commands_.WaitFor(1, &got));
  EXPECT_EQ(got.cmdid, 11);
  // A late answer finds nothing; the connection stays.
  ASSERT_TRUE(client_.Send("p", R"({"cmdid":2,"seq":)" + std::to_string(seq) + R"(,"body":"ok"})"));
  EXPECT_TRUE(client_.QuietFor("p", 200));
  EXPECT_TRUE(bridge_->has_connection(123));
}

// A notice sent with no page connected returns -1 but is kept for its company, whereas
// async_send_msg keeps nothing. That makes two cached notices after three calls.
TEST_F(BridgeServerTest, CachedNoticesReachTheirCompanyWhenItsPageConnects) {
  StartBridge({});
  EXPECT_EQ(bridge_->send_msg(123, 1, "for 123"), -1);
  EXPECT_EQ(bridge_->send_msg(456, 1, "for 456"), -1);
  EXPECT_EQ(bridge_->async_send_msg(123, 12, R"({"rslt":1})"), -1);  // never cached
  EXPECT_EQ(bridge_->cached_count(), 2u);
  ASSERT_EQ(Connect("p456", "/456", "http://oa456.test")["ev"].asString(), "open");
  const Json::Value m = NextMessage("p456");
  EXPECT_EQ(m["body"].asString(), "for 456");
  EXPECT_EQ(m["cmdid"].asInt(), 1);
  EXPECT_TRUE(client_.QuietFor("p456", 200));
  // Only the notice for 456 has left the cache; the one for 123 stays until a page of that company
  // connects.
  EXPECT_EQ(bridge_->cached_count(), 1u);
  ASSERT_EQ(Connect("p123", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  EXPECT_EQ(NextMessage("p123")["body"].asString(), "for 123");
}

// With a limit of 2, the third notice pushes out the oldest: "one" is dropped and "two" is the
// first to be delivered.
TEST_F(BridgeServerTest, CacheKeepsTheNewestNoticesOfACompany) {
  Websocket::BridgeOptions options;
  options.cache_limit = 2;
  StartBridge(options);
  for (const char* body : {"one", "two", "three"}) EXPECT_EQ(bridge_->send_msg(123, 1, body), -1);
  EXPECT_EQ(bridge_->cached_count(), 2u);
  ASSERT_EQ(Connect("p", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  EXPECT_EQ(NextMessage("p")["body"].asString(), "two");
}

TEST_F(BridgeServerTest, SequenceSkipsZero) {
  StartBridge({});
  // Placed one below the largest 32-bit signed value: the next number is that maximum, and the one
  // after it wraps to 1, so the sequence becomes neither negative nor 0.
  bridge_->set_sequence_for_test(0x7FFFFFFE);
  EXPECT_EQ(bridge_->next_seq(), 0x7FFFFFFF);
  EXPECT_EQ(bridge_->next_seq(), 1);
}

TEST_F(BridgeServerTest, NewSignInClosesAnotherUsersCompanies) {
  StartBridge({});
  ASSERT_EQ(Connect("p", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  // The connection must be listed before the endpoints change, or there would be nothing for
  // set_endpoints to close.
  WaitConnected(123);
  // The new map replaces the old one as a whole. Company 123 is missing from it, so its page is
  // closed with 1000 and a new attempt gets 404, as for an unknown company.
  bridge_->set_endpoints({{456, "http://oa456.test"}});
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("p", "close", 20000, &e));
  EXPECT_EQ(e["code"].asInt(), 1000);
  EXPECT_EQ(Connect("q", "/123", "http://oa123.test:8080")["status"].asInt(), 404);
  EXPECT_EQ(Connect("r", "/456", "http://oa456.test")["ev"].asString(), "open");
  bridge_->clear_endpoints();
  ASSERT_TRUE(client_.ExpectEvent("r", "close", 20000, &e));
  EXPECT_EQ(e["code"].asInt(), 1000);
}

TEST_F(BridgeServerTest, OversizedMessageClosesWith1009AndTheNextPageWorks) {
  StartBridge({});
  ASSERT_EQ(Connect("big", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  Json::Value c;
  c["op"] = "send-size";
  c["name"] = "big";
  // 2 MiB is 2097152 bytes, above what the bridge accepts in one message; 1009 is the WebSocket
  // code for a message that is too big.
  c["bytes"] = 2 * 1024 * 1024;
  ASSERT_TRUE(client_.Command(c));
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("big", "close", 20000, &e));
  EXPECT_EQ(e["code"].asInt(), 1009);
  ASSERT_EQ(Connect("next", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  ASSERT_TRUE(client_.Send("next", R"({"cmdid":19,"body":"{\"num\":5}"})"));
  Command got;
  // The first command to arrive is the next page's, so nothing of the oversized message was
  // dispatched.
  ASSERT_TRUE(commands_.WaitFor(1, &got));
  EXPECT_EQ(got.cmdid, 19);
}

TEST_F(BridgeServerTest, StopEndsAWaitingNoticeAndJoinsQuickly) {
  StartBridge({});
  ASSERT_EQ(Connect("p", "/123", "http://oa123.test:8080")["ev"].asString(), "open");
  WaitConnected(123);
  // The sender waits on its own thread; once the page has received the notice, the call is known
  // to be in progress when stop() runs.
  auto pending = std::async(std::launch::async, [&] { return bridge_->send_msg(123, 1, "wait"); });
  (void)NextMessage("p");
  const auto started = Clock::now();
  bridge_->stop();
  EXPECT_LT(Clock::now() - started, 2500ms);
  // The waiting caller is released with -1, the same result as for an unanswered notice.
  EXPECT_EQ(pending.get(), -1);
  EXPECT_FALSE(bridge_->running());
  Json::Value e;
  ASSERT_TRUE(client_.ExpectEvent("p", "close", 20000, &e));
}

}  // namespace
