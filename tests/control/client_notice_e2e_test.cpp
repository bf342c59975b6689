// A chat page's notice links through the whole program: the company's page
// is the Node ws client, connected to the client's bridge from the OA origin
// of company 12. Two links within a second open the OA page once and reach
// the page as two notices; while the page takes 10 s to answer, the windows
// stay responsive (the automation's dumps, answered on the UI thread, come
// back at once). A link naming a company that is not the user's opens and
// sends nothing.
#include <signal.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client_signin_fixture.h"
#include "wss_client.h"

namespace {

using namespace signin_test;

constexpr const char* kChat = "SessionWnd.xml";
constexpr int kPageAnswersAfterMs = 10000;

class NoticeLinks : public SignIn {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SignIn::SetUp());
    ASSERT_TRUE(page_.ok()) << page_.error();
    // A two-person session with an unread message: the tray opens its window.
    Control(R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":[1042,1002],)"
            R"("messages":[{"from_id":1002,"msg_type":1,"msg_content":"hello","msg_time":"1700000000000"}]}]}})");
    WriteSettings("AUTO_UPDATE=FALSE\nAUTORUN_OA=FALSE\n");
    ASSERT_NO_FATAL_FAILURE(Configure({{"WEB_BRIDGE_PORT", std::to_string(orvtest::FreePort())}}));
  }

  // The bridge's port, from the client's log line (its standard error) once it listens.
  int BridgePort(pid_t pid) {
    const std::string marker = "Websocket: listening on 127.0.0.1:";
    const std::string log = tree_.ErrText(pid);
    const size_t at = log.find(marker);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + marker.size());
  }
  // The stand-in OA browsers started so far.
  int Browsers() {
    int n = 0;
    for (const std::string& name : tree_.List(""))
      n += name.rfind("browser-", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".args") == 0;
    return n;
  }
  void FollowNoticeLink(ui_automation::Client& client, const std::string& argument) {
    const Json::Value answer = client.Call(
        "page_link", Fields({{"window", kChat}, {"target", "im_msg_display"},
                             {"address", "orvim://orvim/:opennotify?" + argument}}));
    ASSERT_TRUE(answer["ok"].asBool()) << answer;
  }
  // The next message the page received; its envelope.
  bool NextNotice(int timeout_ms, Json::Value* envelope) {
    Json::Value e;
    if (!page_.Expect([](const Json::Value& v) { return v["ev"] == "message" && v["name"] == "oa"; }, timeout_ms, &e))
      return false;
    *envelope = ParseJson(e["text"].asString());
    return true;
  }

  orvtest::WssClient page_;
};

TEST_F(NoticeLinks, TwoLinksOpenTheOAOnceAndReachThePageWhileTheWindowsStayResponsive) {
  ui_automation::Client client;
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(OpenSignedIn(client, &pid));
  int port = 0;
  ASSERT_TRUE(WaitUntil([&] { return (port = BridgePort(pid)) > 0; }, kLong)) << tree_.ErrText(pid);
  const std::string origin = "https://oa.example";
  ASSERT_TRUE(page_.Connect("oa", "wss://127.0.0.1:" + std::to_string(port) + "/12", &origin));
  Json::Value e;
  ASSERT_TRUE(page_.ExpectEvent("oa", "open|refused|error", kLong, &e));
  ASSERT_EQ(e["ev"].asString(), "open") << e << tree_.ErrText(pid);
  ASSERT_NO_FATAL_FAILURE(OpenUnreadChat(client, pid));

  // Company 999 is not the user's: no OA, no notice.
  ASSERT_NO_FATAL_FAILURE(FollowNoticeLink(client, "http://oa.example/n?cid=999?content=elsewhere"));
  EXPECT_TRUE(page_.QuietFor("oa", 1500));
  EXPECT_EQ(Browsers(), 0);

  // Each call below is answered by the UI thread; a send on the UI thread
  // would hold it (and every window) until the page answers.
  Clock::duration slowest{};
  const auto timed = [&](const std::function<void()>& call) {
    const auto asked = Clock::now();
    call();
    slowest = std::max(slowest, Clock::now() - asked);
  };
  timed([&] { FollowNoticeLink(client, "http://oa.example/n?cid=12?content=A"); });
  timed([&] { FollowNoticeLink(client, "http://oa.example/n?cid=12?content=B"); });
  std::set<std::string> bodies;
  std::vector<int> seqs;
  for (int i = 0; i < 2; ++i) {
    Json::Value notice;
    ASSERT_TRUE(NextNotice(kLong, &notice)) << "notice " << i;
    EXPECT_EQ(notice["cmdid"].asInt(), 1) << notice;
    bodies.insert(notice["body"].asString());
    seqs.push_back(notice["seq"].asInt());
  }
  const auto received = Clock::now();
  EXPECT_EQ(bodies, (std::set<std::string>{"A", "B"}));

  // The page keeps both notices unanswered for 10 s; the windows answer meanwhile.
  int dumps = 0;
  while (Clock::now() - received < std::chrono::milliseconds(kPageAnswersAfterMs - 1000)) {
    timed([&] { EXPECT_TRUE(client.Call("dump", Fields({{"window", kChat}}))["ok"].asBool()); });
    ++dumps;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GE(dumps, 5);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 3000);
  std::this_thread::sleep_for(received + std::chrono::milliseconds(kPageAnswersAfterMs) - Clock::now());
  for (int seq : seqs)
    ASSERT_TRUE(page_.Send("oa", R"({"cmdid":2,"seq":)" + std::to_string(seq) + R"(,"body":"ok"})"));
  // One OA start for the two links (at most one a second).
  EXPECT_TRUE(WaitUntil([&] { return Browsers() >= 1; }, kLong));
  EXPECT_EQ(Browsers(), 1);
  EXPECT_TRUE(page_.QuietFor("oa", 500));
  ::kill(pid, SIGTERM);
  (void)tree_.Wait(pid, 15000);
}

}  // namespace
