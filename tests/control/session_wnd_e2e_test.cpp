// The session windows' controllers against the chat-server fixture: the
// process's own facade signed in over loopback, the windows on the headless
// backend with the recording page host. A one-to-one window asks the
// peer's status at once and shows the peer's card; a typed message reaches
// the fixture; older history asks for ten from the first shown message; the
// first page holds clamp(unread, 3, 20) of the newest messages, none for a
// new session; a refused message shows failed and its resend reaches the
// server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "control/ov_chat_wnd.h"
#include "tests/control/session_windows_online.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;

// A text the user typed to the peer, as the chat pane hands it over (the
// window takes it).
CSessionMessage* OwnText(const wchar_t* text) {
  auto* message = new CSessionMessage();
  message->id = kPeer;
  message->two_person = 1;
  message->from_me = 1;
  message->sender_uid = COvAPI::GetInstance().GetOwnUid();
  message->parts.push_back({MESSAGE_PART_TEXT, L"", text, L""});
  return message;
}

TEST_F(SessionWindowsOnline, AOneToOneWindowPollsAtOnceSendsAndLoadsOlderHistory) {
  // The first page reads the store only: it waits for the session list's fetch.
  ASSERT_TRUE(StoreHolds(3001, 12));
  const size_t polls_before = server->Events(ChatServerProcess::Received(30)).size();
  const auto opened = std::chrono::steady_clock::now();
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  ASSERT_TRUE(registry.CreateSessionWnd(kPeer, 1, 1));
  auto chat = std::dynamic_pointer_cast<COvChatWnd>(registry.FindSessionWnd(kPeer, 1));
  ASSERT_TRUE(chat);
  // The first status request comes at once with the poller's start.
  ASSERT_TRUE(Until([&] { return server->Events(ChatServerProcess::Received(30)).size() > polls_before; }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(pui::testing::ScaledMs(1500)));
  // The peer's card from the server's short information.
  EXPECT_TRUE(Until([&] { return Text(ViewOf(chat->GetHWND()), "lb_title") == "Colleague"; }));

  LoadPage(*chat);
  // The fixture and the signed-in client serve every case of the binary:
  // sends are counted from what the fixture held before.
  const Json::Value::ArrayIndex sent_before = Requests(1101).size();
  EXPECT_EQ(Fire(*chat, L"btn_sendmsg", OwnText(L"hello fixture")), 0);
  ASSERT_TRUE(Until([&] {
    const Json::Value sent = Requests(1101);
    return sent.size() == sent_before + 1 &&
           sent[sent_before]["body"].toStyledString().find("hello fixture") != std::string::npos;
  }));
  EXPECT_TRUE(Boxes().empty());

  // The first page held the newest three (no unread messages); the older
  // page the rest before them.
  RecordingPageView* page = PageOf(*chat);
  ASSERT_NE(page, nullptr);
  auto pages = [&] {
    std::vector<std::string> out;
    for (const std::string& script : page->scripts)
      if (script.rfind("historyMessage(", 0) == 0) out.push_back(script);
    return out;
  };
  ASSERT_TRUE(Until([&] { return pages().size() == 1; }));
  EXPECT_NE(pages()[0].find("m12"), std::string::npos) << pages()[0];
  EXPECT_NE(pages()[0].find("m10"), std::string::npos) << pages()[0];
  EXPECT_EQ(pages()[0].find("m9"), std::string::npos) << pages()[0];
  Fire(*chat, L"btn_dishistory");
  // The older page; or, when the first page came before the store held the
  // session's messages, the end of the history (the control hidden).
  auto hidden = [&] {
    for (const std::string& script : page->scripts)
      if (script.rfind("hideHisButton(", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(Until([&] { return pages().size() == 2 || hidden(); }, 20000));
  if (pages().size() == 2) {
    EXPECT_NE(pages()[1].find("m9"), std::string::npos) << pages()[1];
    EXPECT_EQ(pages()[1].find("m12"), std::string::npos) << pages()[1];
  }
  registry.CloseSessionWnd(kPeer, 1);
  EXPECT_TRUE(Until([&] { return !chat->HasView(); }));
}

// The scripts of one page that begin with `function`.
std::vector<std::string> Scripts(RecordingPageView& page, const std::string& function) {
  std::vector<std::string> out;
  for (const std::string& script : page.scripts)
    if (script.rfind(function + "(", 0) == 0) out.push_back(script);
  return out;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The first page reads the store for clamp(unread, 3, 20) messages, the
// newest ones; a session marked new asks for none and hides the history
// button.
TEST_F(SessionWindowsOnline, TheFirstPageHoldsTheUnreadCountClampedToThreeAndTwenty) {
  CRecentSessionList& recent = CRecentSessionList::GetInstance();
  ASSERT_TRUE(Until([&] { return recent.GetUnreadCount(3104, 2) == 50; }, 30000));
  struct Row {
    int session;
    int unread;
    int shown;   // messages on the first page
    int newest;  // the number of the session's newest message
  };
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  for (const Row& row : {Row{3101, 0, 3, 30}, Row{3102, 1, 3, 30}, Row{3103, 2, 3, 30}, Row{3104, 50, 20, 60}}) {
    SCOPED_TRACE(row.session);
    EXPECT_EQ(recent.GetUnreadCount(row.session, 2), row.unread);
    ASSERT_TRUE(StoreHolds(row.session, 20));
    ASSERT_TRUE(registry.CreateSessionWnd(row.session, 2, 7));
    auto wnd = std::dynamic_pointer_cast<COvSessionWnd>(registry.FindSessionWnd(row.session, 2));
    ASSERT_TRUE(wnd);
    LoadPage(*wnd);
    RecordingPageView* page = PageOf(*wnd);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Until([&] { return Scripts(*page, "historyMessage").size() == 1; }));
    const std::string first = Scripts(*page, "historyMessage")[0];
    const std::string prefix = "g" + std::to_string(row.session) + "-";
    EXPECT_EQ(Occurrences(first, "\"" + prefix), static_cast<size_t>(row.shown)) << first;
    EXPECT_NE(first.find(prefix + std::to_string(row.newest) + "\""), std::string::npos);
    EXPECT_NE(first.find(prefix + std::to_string(row.newest - row.shown + 1) + "\""), std::string::npos);
    EXPECT_EQ(first.find(prefix + std::to_string(row.newest - row.shown) + "\""), std::string::npos);
    registry.CloseSessionWnd(row.session, 2);
    EXPECT_TRUE(Until([&] { return !wnd->HasView(); }));
  }

  // A new session: no first page, the history button hidden.
  ASSERT_TRUE(registry.CreateSessionWnd(3105, 2, 7));
  auto fresh = std::dynamic_pointer_cast<COvSessionWnd>(registry.FindSessionWnd(3105, 2));
  ASSERT_TRUE(fresh);
  fresh->SetNewSession(true);
  LoadPage(*fresh);
  RecordingPageView* page = PageOf(*fresh);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Until([&] { return !Scripts(*page, "hideHisButton").empty(); }));
  pui::Settle(pui::testing::ScaledMs(1000));
  EXPECT_TRUE(Scripts(*page, "historyMessage").empty());
  registry.CloseSessionWnd(3105, 2);
  EXPECT_TRUE(Until([&] { return !fresh->HasView(); }));
}

// A message the server refused is marked failed in the page; once the
// server takes it again, its resend goes to the server and is marked sent.
TEST_F(SessionWindowsOnline, AFailedMessageResentReachesTheServerAgain) {
  // The first page sets the numbers the send goes on from.
  ASSERT_TRUE(StoreHolds(3001, 12));
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  ASSERT_TRUE(registry.CreateSessionWnd(kPeer, 1, 1));
  auto chat = std::dynamic_pointer_cast<COvChatWnd>(registry.FindSessionWnd(kPeer, 1));
  ASSERT_TRUE(chat);
  LoadPage(*chat);
  RecordingPageView* page = PageOf(*chat);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Until([&] { return Scripts(*page, "historyMessage").size() == 1; }));
  // The server no longer counts the user a member: the send is refused.
  auto members = [&](const char* list) {
    const std::string load = R"({"op":"chat.load","data":{"sessions":[{"session_id":3001,"session_type":1,"members":)" +
                             std::string(list) + R"(,"read":{"1001":12},"messages":[)" + Messages("m", 12, 1002, 1001) +
                             "]}]}}";
    return server->Control(load.c_str())["event"].asString();
  };
  // The fixture and the signed-in client serve every case of the binary:
  // sends are counted from what the fixture held before.
  const Json::Value::ArrayIndex sent_before = Requests(1101).size();
  ASSERT_EQ(members("[1002]"), "ok");
  EXPECT_EQ(Fire(*chat, L"btn_sendmsg", OwnText(L"resend me")), 0);
  auto state_of = [&](const std::string& wanted) {
    for (const std::string& script : Scripts(*page, "updateMsgState")) {
      const Json::Value v = protocol_test::ParseJson(script.substr(15, script.size() - 17));
      if (v["msgstate"].asString() == wanted) return v["msgid"].asString();
    }
    return std::string();
  };
  std::string failed;
  auto all = [&] {
    std::string out;
    for (const std::string& script : page->scripts) out += script.substr(0, 300) + "\n";
    return out;
  };
  ASSERT_TRUE(Until([&] { return !(failed = state_of("failed")).empty(); }, 30000)) << all();
  ASSERT_EQ(failed.rfind("msg-", 0), 0u) << failed;
  ASSERT_EQ(Requests(1101).size(), sent_before + 1);

  ASSERT_EQ(members("[1001,1002]"), "ok");
  const size_t shown_before = Scripts(*page, "sendMessage").size();
  std::wstring id = platform::Utf8ToWide(failed);
  EXPECT_EQ(Fire(*chat, L"display_resend_msg_click", &id), 0);
  ASSERT_TRUE(Until([&] {
    const Json::Value sent = Requests(1101);
    return sent.size() == sent_before + 2 &&
           sent[sent_before + 1]["body"].toStyledString().find("resend me") != std::string::npos;
  }, 20000)) << Requests(1101).toStyledString();
  // The failed entry gives way to the sent message under its server number.
  EXPECT_TRUE(Until([&] {
    const std::vector<std::string> shown = Scripts(*page, "sendMessage");
    return shown.size() > shown_before && shown.back().find("resend&nbsp;me") != std::string::npos &&
           shown.back().find("\"success\"") != std::string::npos;
  }, 20000)) << all();
  bool removed = false;
  for (const std::string& script : Scripts(*page, "removeMessage")) removed = removed || script.find(failed) != std::string::npos;
  EXPECT_TRUE(removed) << all();
  registry.CloseSessionWnd(kPeer, 1);
  EXPECT_TRUE(Until([&] { return !chat->HasView(); }));
}

}  // namespace
}  // namespace orv_test
