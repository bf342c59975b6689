// The notice windows against the chat-server fixture: notice sessions (types
// 3 and 4) that the signed-in user sees without being a member arrive in the
// session list, are stored and listed, open from the recent list's key
// through the application object, show the session's header and their first
// page of notices, take pushed notices live, and refuse what a non-member
// may not do. The window size setting is left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ov_notify_wnd.h"
#include "control/ov_ui_main.h"
#include "facade/session_keys.h"
#include "tests/control/session_windows_online.h"
#include "view/im_head_image_ui.h"
#include "view/session_wnd.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvNotifyWnd;
using orv::winclient::ui::ctrl::COvUIMain;

constexpr int kNoticeSender = 9000;

// A notice as the service sends it (message type 20): a JSON text.
std::string NoticeBody(const std::string& title) {
  Json::Value notice;
  notice["model_type"] = "1";
  notice["title"] = title;
  notice["date"] = "2026-12-01";
  notice["summary"] = title + " summary";
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  return Json::writeString(compact, notice);
}

// A notice session of `type` whose notices come from an account the user
// does not know (9000), seen by the user without being a member, created by
// 1002 on 2023-11-14, with `count` notices "n<id>-<n>" of which the user
// has read `read`.
std::string NoticeSession(int id, int type, const char* name, int count, int read) {
  Json::Value s;
  s["session_id"] = id;
  s["session_type"] = type;
  s["members"].append(1002);
  s["members"].append(kNoticeSender);
  s["viewers"].append(1001);
  s["master_id"] = 1002;
  s["create_time"] = "1700000000000";
  if (name) s["name"] = name;
  s["read"]["1001"] = read;
  for (int i = 1; i <= count; ++i) {
    Json::Value m;
    m["from_id"] = kNoticeSender;
    m["msg_type"] = 20;
    m["msg_content"] = NoticeBody("n" + std::to_string(id) + "-" + std::to_string(i));
    m["msg_time"] = std::to_string(1700000000000 + i * 60000);
    s["messages"].append(m);
  }
  return Json::FastWriter().write(s);
}

struct NoticeWindows : SessionWindowsOnline {
  void SetUp() override {
    SessionWindowsOnline::SetUp();
    // The application object closes, as in the program.
    COvSessionWnd::SetSessionCloser(nullptr);
  }
  // Loads the sessions into the fixture and fetches the session list again,
  // as a session-update push makes the client do; waits for `key` in the
  // recent list.
  static bool Listed(const std::string& sessions, const std::wstring& key) {
    const std::string load = R"({"op":"chat.load","data":{"sessions":[)" + sessions + "]}}";
    if (server->Control(load.c_str())["event"].asString() != "ok") return false;
    (void)COvAPI::GetInstance().WithAdaptor(
        [](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
    return Until([&] {
      for (const CRecentSessionItem& item : CRecentSessionList::GetInstance().GetSnapshot())
        if (item.key == key) return true;
      return false;
    }, 30000);
  }
  // The fixture pushes a notice of the session to the user.
  static bool Push(int session, const std::string& title) {
    Json::Value push;
    push["op"] = "chat.push";
    push["session_id"] = session;
    push["from_id"] = kNoticeSender;
    push["msg_type"] = 20;
    push["msg_content"] = NoticeBody(title);
    return server->Control(push)["event"].asString() == "ok";
  }
  // As the main panel opens a row: the recent list's key through the
  // application object.
  static std::shared_ptr<COvNotifyWnd> OpenFromList(int64_t id, int type) {
    if (COvUIMain::GetInstance().ActiveSessionItem(SessionIdentity::MakeText(id, type)) != 0) return nullptr;
    return Window(id, type);
  }
  static std::shared_ptr<COvNotifyWnd> Window(int64_t id, int type) {
    return std::dynamic_pointer_cast<COvNotifyWnd>(COvSessionWndManager::GetInstance().FindSessionWnd(id, type));
  }
  // The header's picture: one image, no mosaic.
  static std::string Head(COvNotifyWnd& wnd) {
    auto* view = dynamic_cast<orv::winclient::ui::view::CSessionWnd*>(ViewOf(wnd.GetHWND()));
    if (!view || !view->GetHeadImage() || !view->GetHeadImage()->GetCells().empty()) return "<none>";
    return view->GetHeadImage()->GetPicture()->GetBkImage().file;
  }
};

// The scripts of one page that begin with `function`.
std::vector<std::string> Calls(RecordingPageView& page, const std::string& function) {
  std::vector<std::string> out;
  for (const std::string& script : page.scripts)
    if (script.rfind(function + "(", 0) == 0) out.push_back(script);
  return out;
}

// The notices of one page script (historyMessage or sendMessage), by title.
std::vector<std::string> Titles(const std::string& script) {
  std::vector<std::string> out;
  const size_t open = script.find('(');
  Json::Value list = protocol_test::ParseJson(script.substr(open + 1, script.rfind(')') - open - 1));
  if (list.isObject()) {  // one live message
    Json::Value one = list;
    list = Json::Value(Json::arrayValue);
    list.append(one);
  }
  for (const Json::Value& m : list)
    if (m.isObject() && m.isMember("title")) out.push_back(m["title"].asString());
  return out;
}

TEST_F(NoticeWindows, ANoticeSessionFromTheListOpensReadOnlyWithItsFirstPage) {
  // Unnamed, six notices, two unread: the first page holds the newest three.
  ASSERT_TRUE(Listed(NoticeSession(3201, 3, nullptr, 6, 4), L"3_3201"));
  ASSERT_TRUE(StoreHolds(3201, 6));
  // The panel's row: the newest notice's title as the preview, the notice
  // icon, the unread count.
  CRecentSessionItem row;
  for (const CRecentSessionItem& item : CRecentSessionList::GetInstance().GetSnapshot())
    if (item.key == L"3_3201") row = item;
  EXPECT_EQ(row.preview, L"n3201-6");
  EXPECT_EQ(row.icons, std::vector<std::wstring>{platform::Utf8ToWide(pui::GetResourcePath() + "notify_icon.png")});
  EXPECT_EQ(row.unread, 2);
  ASSERT_EQ(COvSettingManager::GetInstance().SetSessionWndSize(640, 520), 1);

  // As the main panel opens a row: the recent list's key.
  std::shared_ptr<COvNotifyWnd> wnd = OpenFromList(3201, 3);
  ASSERT_TRUE(wnd);
  EXPECT_EQ(wnd->GetSessionType(), 3);
  CXMLWnd* view = ViewOf(wnd->GetHWND());
  // The header: no name of its own, the creator and the date, the notice icon.
  // (The creator's name comes from the organisation, which this data set
  // leaves out.)
  const std::string created = "创建于 2023-11-14";
  EXPECT_TRUE(Until([&] {
    const std::string describe = Text(view, "lb_describe");
    return describe.size() >= created.size() && describe.compare(describe.size() - created.size(), created.size(), created) == 0;
  }, 20000)) << Text(view, "lb_describe");
  wnd->WaitInit(pui::testing::ScaledMs(30000));
  EXPECT_TRUE(pui::Settle(1000));
  EXPECT_EQ(Text(view, "lb_title"), "多人会话");
  EXPECT_EQ(Head(*wnd), "notify_icon.png");
  EXPECT_FALSE(wnd->IsMember());

  LoadPage(*wnd);
  RecordingPageView* page = PageOf(*wnd);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Until([&] { return Calls(*page, "historyMessage").size() == 1; }));
  const std::string first = Calls(*page, "historyMessage")[0];
  EXPECT_EQ(Titles(first), (std::vector<std::string>{"n3201-4", "n3201-5", "n3201-6"})) << first;
  // From an unknown sender: the administrator with the notice icon.
  EXPECT_NE(first.find("notify_icon.png"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("name" : "\u7ba1\u7406\u5458")"), std::string::npos) << first;
  // Older notices: the three before, and the history's end (a short page).
  Fire(*wnd, L"btn_dishistory");
  ASSERT_TRUE(Until([&] { return Calls(*page, "historyMessage").size() == 2; }, 20000));
  EXPECT_EQ(Titles(Calls(*page, "historyMessage")[1]), (std::vector<std::string>{"n3201-1", "n3201-2", "n3201-3"}));
  EXPECT_TRUE(Until([&] { return !Calls(*page, "hideHisButton").empty(); }));

  // A non-member's refusals; nothing reaches the server.
  const size_t sent_before = Requests(1101).size();
  pui::ClearServiceUses();
  orv::winclient::ui::view::DropFileList files{{L"/tmp/notice-drop.txt", false}};
  Fire(*wnd, L"files_drag_drop", &files);
  Fire(*wnd, L"btn_invite");
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{L"您已不是该会话的成员，无法发送文件！",
                                                L"您已不是该会话的成员，无法邀请新成员！"}));
  EXPECT_EQ(Requests(1101).size(), sent_before);

  // Resized and closed as the user closes it: the size setting stays.
  Resize(*wnd, 800, 700);
  EXPECT_EQ(Fire(*wnd, L"btn_close"), 0);
  EXPECT_TRUE(Until([&] { return !wnd->HasView() && !Window(3201, 3); }));
  EXPECT_EQ(Setting("SESSION_WND_SIZE"), "640,520");
}

// A named follow-up session (type 4): its own name; a notice pushed to the
// user while the window is open is acknowledged and shown at once.
TEST_F(NoticeWindows, ANoticePushedToAnOpenFollowUpWindowShowsAtOnce) {
  ASSERT_TRUE(Listed(NoticeSession(3202, 4, "客户跟进", 2, 2), L"4_3202"));
  ASSERT_TRUE(StoreHolds(3202, 2));
  std::shared_ptr<COvNotifyWnd> wnd = OpenFromList(3202, 4);
  ASSERT_TRUE(wnd);
  EXPECT_TRUE(Until([&] { return Text(ViewOf(wnd->GetHWND()), "lb_title") == "客户跟进"; }, 20000));
  LoadPage(*wnd);
  RecordingPageView* page = PageOf(*wnd);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Until([&] { return Calls(*page, "historyMessage").size() == 1; }));
  EXPECT_EQ(Titles(Calls(*page, "historyMessage")[0]), (std::vector<std::string>{"n3202-1", "n3202-2"}));

  ASSERT_TRUE(Push(3202, "live notice"));
  ASSERT_TRUE(Until([&] {
    for (const std::string& script : Calls(*page, "sendMessage"))
      if (Titles(script) == std::vector<std::string>{"live notice"}) return true;
    return false;
  }, 20000));
  (void)server->Control(R"({"op":"ping"})");
  const Json::Value acks = server->Control(R"({"op":"chat.acks"})");
  bool acknowledged = false;
  for (const Json::Value& ack : acks["acks"])
    acknowledged = acknowledged || (ack["session_id"].asInt() == 3202 && ack["ok"].asBool());
  EXPECT_TRUE(acknowledged) << acks.toStyledString();
  COvSessionWndManager::GetInstance().CloseSessionWnd(3202, 4);
  EXPECT_TRUE(Until([&] { return !wnd->HasView(); }));
}

// A notice of a session the client has never listed: the business layer
// asks the server for the session, stores it and lists it with the notice
// unread; its window shows the notice.
TEST_F(NoticeWindows, ANoticeOfAnUnknownSessionBringsTheSessionIntoTheList) {
  const std::string load = R"({"op":"chat.load","data":{"sessions":[)" + NoticeSession(3203, 3, "公告", 0, 0) + "]}}";
  ASSERT_EQ(server->Control(load.c_str())["event"].asString(), "ok");
  ASSERT_TRUE(Push(3203, "first notice"));
  CRecentSessionList& recent = CRecentSessionList::GetInstance();
  ASSERT_TRUE(Until([&] { return recent.GetUnreadCount(3203, 3) == 1; }, 30000));
  ASSERT_TRUE(StoreHolds(3203, 1));

  std::shared_ptr<COvNotifyWnd> wnd = OpenFromList(3203, 3);
  ASSERT_TRUE(wnd);
  EXPECT_TRUE(Until([&] { return Text(ViewOf(wnd->GetHWND()), "lb_title") == "公告"; }, 20000));
  LoadPage(*wnd);
  RecordingPageView* page = PageOf(*wnd);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Until([&] { return Calls(*page, "historyMessage").size() == 1; }));
  EXPECT_EQ(Titles(Calls(*page, "historyMessage")[0]), std::vector<std::string>{"first notice"});
  COvSessionWndManager::GetInstance().CloseSessionWnd(3203, 3);
  EXPECT_TRUE(Until([&] { return !wnd->HasView(); }));
}

}  // namespace
}  // namespace orv_test
