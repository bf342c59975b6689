// The multi-person session window's controller against the chat-server
// fixture, opened and closed through the session-window registry: the
// header and member list from the local store and the server, membership,
// a member's chat, renaming, removing a member and leaving.
#include <gtest/gtest.h>
#include <time.h>

#include <memory>

#include "control/ov_chat_wnd.h"
#include "control/ov_multi_chat_wnd.h"
#include "control/ov_per_info_wnd.h"
#include "control/ov_per_info_wnd_manager.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/ov_api.h"
#include "platform/ui/automation.h"
#include "platform/ui/skin_window.h"
#include "tests/control/group_windows_fixture.h"
#include "view/cef_browser_ui.h"
#include "view/im_group_list_ui.h"
#include "view/im_head_image_ui.h"
#include "view/multi_chat_wnd.h"

namespace orv_test {
namespace {

namespace automation = platform::ui::automation;
using orv::winclient::ui::ctrl::COvMultiChatWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::view::CIMGroupListUI;
using orv::winclient::ui::view::CMultiChatWnd;

// Builds the text the window's "lb_describe" must show: the creator's name followed by the
// creation day. 1462060800 is midnight UTC on 2016-05-01, so the day depends on the machine's time
// zone: 2016-05-01 in UTC+8, but 2016-04-30 in UTC-5.
std::string Created() {
  time_t seconds = 1462060800;
  struct tm local {};
  // Local time is used instead of a fixed date so that the expected text moves with the time zone
  // the test runs in.
  localtime_r(&seconds, &local);
  // "2016-05-01" takes 10 characters and the terminator, so 16 bytes are enough.
  char date[16];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string("张三创建于 ") + date;
}

struct GroupWindow : GroupWindows {
  // The base comes first, then the browser and the window kinds: Open asks the registry for a type
  // 2 window, so the kinds must be registered before any test body runs.
  void SetUp() override {
    GroupWindows::SetUp();
    ASSERT_TRUE(orv::winclient::ui::view::CefBrowserUI::Initialize());
    orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds(orv::winclient::ui::ctrl::SessionWndFactory::GetInstance());
    orv::winclient::ui::ctrl::COvSessionWnd::SetSessionCloser(nullptr);  // the application object closes
    // Box answers are queued globally, so one left over by an earlier test could answer this
    // test's first question.
    pui::ClearBoxAnswers();
  }
  // The windows go before the base is torn down, and the settling lets their closing run out while
  // what the base set up is still there.
  void TearDown() override {
    Registry().RemoveAll();
    EXPECT_TRUE(pui::Settle(2000));
    GroupWindows::TearDown();
  }
  static COvSessionWndManager& Registry() { return COvSessionWndManager::GetInstance(); }

  // Opens the session's window as the main panel does, once the local store
  // holds the session (`stored`: the user's session list brought it), and
  // waits until both loads of its Init are done.
  std::shared_ptr<COvMultiChatWnd> Open(int64_t id, bool stored = true) {
    // The record itself is not used; it only serves the wait. With `stored` false the store is not
    // asked, because a session that is not the user's would let the wait run to its limit and
    // fail.
    SessionInfoItem record;
    if (stored) {
      EXPECT_TRUE(Until([&] { return COvAPI::GetInstance().GetSessionInfo(id, 2, record, 2); }, 20000));
    }
    // EXPECT is used throughout this helper because ASSERT needs a function returning void.
    // Failures are recorded and the code goes on, hence the explicit null return below and the
    // ASSERT_NE in the callers.
    EXPECT_TRUE(Registry().CreateSessionWnd(id, 2, -1));
    auto wnd = std::dynamic_pointer_cast<COvMultiChatWnd>(Registry().FindSessionWnd(id, 2));
    EXPECT_NE(wnd, nullptr);
    if (!wnd) return nullptr;
    // The creator and date appearing in the header is the first sign of loading; WaitInit then
    // waits for the rest of the Init, and Settle lets the resulting window updates run before a
    // test reads them.
    EXPECT_TRUE(Until([&] { return Describe(*wnd) == Created(); }, 20000)) << Describe(*wnd);
    wnd->WaitInit(pui::testing::ScaledMs(30000));
    EXPECT_TRUE(pui::Settle(2000));
    return wnd;
  }
  // Gives null when the handle's view is not a CMultiChatWnd. The helpers below use the result
  // unchecked, so they may be called only while the window is open.
  static CMultiChatWnd* ViewOfWnd(COvMultiChatWnd& wnd) { return dynamic_cast<CMultiChatWnd*>(ViewOf(wnd.GetHWND())); }
  static std::string Describe(COvMultiChatWnd& wnd) { return Text(ViewOfWnd(wnd), "lb_describe"); }
  // The image file of each cell of the header picture, in cell order. A cell without a known head
  // shows default.png, which is how the tests tell the two apart.
  static std::vector<std::string> Heads(COvMultiChatWnd& wnd) {
    std::vector<std::string> out;
    for (pui::Control* cell : ViewOfWnd(wnd)->GetHeadImage()->GetCells()) out.push_back(cell->GetBkImage().file);
    return out;
  }
  // The keys of the member rows from top to bottom, which are the user ids as text. The order is
  // part of what the tests compare, and the cast relies on the list holding only
  // CIMGroupListElementUI rows.
  static std::vector<std::wstring> Members(COvMultiChatWnd& wnd) {
    std::vector<std::wstring> out;
    CIMGroupListUI* list = ViewOfWnd(wnd)->GetMemberList();
    for (int i = 0; i < list->GetCount(); ++i)
      out.push_back(static_cast<orv::winclient::ui::view::CIMGroupListElementUI*>(list->GetItemAt(i))->GetKey());
    return out;
  }
  // Hands the event straight to the controller, without a click on the view, and returns the
  // handler's code. `data` is an untyped pointer, so it must point to what the event expects: a
  // std::wstring for btn_setting, an int64_t for btn_look_info and btn_remove_user.
  static int Fire(COvMultiChatWnd& wnd, const wchar_t* name, void* data = nullptr) {
    COvUIEvent event(name, data);
    return wnd.EventHandler(event);
  }
  // The member changes the fixture received for the session since `from`.
  static std::vector<Json::Value> Changes(int64_t session, size_t from = 0) {
    std::vector<Json::Value> out;
    // `from` is an index into the requests of every session, not only this one. Callers must
    // therefore take it from Received(1003).size(): with five requests received, two of them for
    // this session, the right value is 5.
    const auto all = SignedInClient::Received(1003);
    for (size_t i = from; i < all.size(); ++i)
      if (all[i]["session_id"].asInt64() == session) out.push_back(all[i]);
    return out;
  }
  // The texts of the message boxes in the order they were shown, questions and failure messages
  // alike, so a test can count both.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const Json::Value& b : Boxes()) out.push_back(b["text"].asString());
    return out;
  }
};

TEST_F(GroupWindow, AGroupOfSevenShowsItsMembersAndTheUserIsAMember) {
  auto wnd = Open(3003);
  ASSERT_NE(wnd, nullptr);
  CMultiChatWnd* v = ViewOfWnd(*wnd);
  // Named by the local load (the store names a session without a name by
  // its members); the server's load, without a name, keeps it.
  SessionInfoItem stored;
  ASSERT_TRUE(COvAPI::GetInstance().GetSessionInfo(3003, 2, stored, 2));
  ASSERT_FALSE(stored.name.empty());
  // The window's own title and the label inside it are set separately, so both are compared with
  // the stored name.
  EXPECT_EQ(v->GetWindowText(), stored.name);
  EXPECT_EQ(Text(v, "lb_title"), platform::WideToUtf8(stored.name));
  // The user, 1001, is fourth in the list. A membership check that looked only at the first row
  // would fail on this session.
  EXPECT_EQ(Members(*wnd), (std::vector<std::wstring>{L"1002", L"1003", L"1004", L"1001", L"1005", L"1006", L"1007"}));
  // The user is a member though not listed first, and may not remove others.
  EXPECT_TRUE(wnd->IsMember());
  // The picture shows the first four members' heads, no placeholder.
  const std::vector<std::string> heads = Heads(*wnd);
  // Seven members still give four cells: the picture does not grow with the group.
  ASSERT_EQ(heads.size(), 4u);
  for (const std::string& head : heads) EXPECT_NE(head, pui::GetResourcePath() + "default.png");
  EXPECT_EQ(wnd->GetWindowClassName(), std::wstring(L"OvMultiChatWnd"));
}

TEST_F(GroupWindow, MembersNobodyKnowsLeaveThePlaceholdersAndANonMemberWindow) {
  auto wnd = Open(3007, false);  // not the user's: only the server knows it
  ASSERT_NE(wnd, nullptr);
  // The header comes from the server's reply alone here, since the store was never asked to hold
  // the session.
  EXPECT_EQ(Describe(*wnd), Created());
  EXPECT_TRUE(Members(*wnd).empty());
  // The vector holds four copies of the placeholder: the cells stay in place even with an empty
  // member list.
  EXPECT_EQ(Heads(*wnd), std::vector<std::string>(4, pui::GetResourcePath() + "default.png"));
  EXPECT_FALSE(wnd->IsMember());
}

TEST_F(GroupWindow, ANonMemberIsRefusedSettingsInviteAndFiles) {
  auto wnd = Open(3004, false);
  ASSERT_NE(wnd, nullptr);
  EXPECT_FALSE(wnd->IsMember());
  // A name is passed so that the refusal is about membership; without one the same event returns
  // -1, as the last check shows.
  std::wstring name = L"Others";
  EXPECT_EQ(Fire(*wnd, L"btn_setting", &name), 0);
  EXPECT_EQ(wnd->SessionInfoWindow(), 0u);
  EXPECT_EQ(Fire(*wnd, L"btn_invite"), 0);
  // The pointer is no real address, so the membership check must come before the handler reads its
  // data.
  EXPECT_EQ(Fire(*wnd, L"btn_send_file", reinterpret_cast<void*>(1)), 0);
  // One box for each of the three events, in the order they were fired. A refusal still returns 0,
  // so the box is the only sign of it.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"您已不是该会话的成员，无法进行相关设置操作！",
                                                  "您已不是该会话的成员，无法邀请新成员！",
                                                  "您已不是该会话的成员，无法进行文件发送！"}));
  EXPECT_EQ(Fire(*wnd, L"btn_setting"), -1);  // no name
}

TEST_F(GroupWindow, TheSettingsButtonOpensOneRenameWindowThatGoesWithTheGroupWindow) {
  auto wnd = Open(3002);
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(Text(ViewOfWnd(*wnd), "lb_title"), "Team");
  std::wstring name = L"Team";
  ASSERT_EQ(Fire(*wnd, L"btn_setting", &name), 0);
  const platform::WindowHandle rename = wnd->SessionInfoWindow();
  ASSERT_NE(rename, 0u);
  EXPECT_TRUE(ViewOf(rename)->IsVisible());
  // A second press must find the open window: an equal handle shows that no second one was made.
  ASSERT_EQ(Fire(*wnd, L"btn_setting", &name), 0);
  EXPECT_EQ(wnd->SessionInfoWindow(), rename);
  // The registry gives up its reference here and the test drops its own on the next line. Without
  // that reset the controller would live on through the test's pointer while the wait below runs.
  Registry().CloseSessionWnd(3002, 2);
  wnd.reset();
  EXPECT_TRUE(Until([&] { return pui::Window::FromHandle(rename) == nullptr; }));
  EXPECT_TRUE(pui::Settle(2000));
}

TEST_F(GroupWindow, DoubleClickingAMemberOpensTheirOneToOneChat) {
  auto wnd = Open(3002);
  ASSERT_NE(wnd, nullptr);
  CMultiChatWnd* v = ViewOfWnd(*wnd);
  auto* row = v->GetMemberList()->FindItem(L"1002");
  ASSERT_NE(row, nullptr);
  std::string error;
  // Goes through the view's real input path, unlike Fire, so the row's own double-click handling
  // is covered too.
  ASSERT_TRUE(automation::DoubleClick(*v, row, &error)) << error;
  // A one-to-one chat is session type 1 with the other person's user id as the session id.
  EXPECT_TRUE(Until([&] { return Registry().HasSessionWnd(1002, 1); }));
  // The user's own row opens nothing.
  std::string own_error;
  ASSERT_TRUE(automation::DoubleClick(*v, v->GetMemberList()->FindItem(L"1001"), &own_error)) << own_error;
  // Lets anything the double click queued run first; otherwise the check below could pass merely
  // because a chat had not opened yet.
  EXPECT_TRUE(pui::Settle(2000));
  EXPECT_FALSE(Registry().HasSessionWnd(1001, 1));
}

TEST_F(GroupWindow, LookInfoAndTheChatsHeadOpenOnePersonWindow) {
  auto& people = orv::winclient::ui::ctrl::COvPerInfoWndManager::GetInstance();
  auto wnd = Open(3002);
  ASSERT_NE(wnd, nullptr);
  int64_t member = 1002;
  EXPECT_EQ(Fire(*wnd, L"btn_look_info", &member), 0);
  const platform::WindowHandle person = people.PerInfoWindow(1002);
  ASSERT_NE(person, 0u);
  EXPECT_EQ(people.CompanyOf(1002), 7);
  EXPECT_TRUE(Until([&] { return Text(ViewOf(person), "edt_user_name") == "张三"; }));
  // The one-to-one chat's large head raises the same window.
  ASSERT_TRUE(Registry().CreateSessionWnd(1002, 1, -1));
  auto chat = std::dynamic_pointer_cast<orv::winclient::ui::ctrl::COvChatWnd>(Registry().FindSessionWnd(1002, 1));
  ASSERT_NE(chat, nullptr);
  COvUIEvent click(L"btn_large_headimg", nullptr);
  EXPECT_EQ(chat->EventHandler(click), 0);
  // The same handle and a count of one together show that the window was raised and not opened
  // again.
  EXPECT_EQ(people.PerInfoWindow(1002), person);
  EXPECT_EQ(people.Count(), 1u);
  // The manager is a singleton and would carry its windows into the next test, so they are removed
  // and their end is awaited here.
  people.RemoveAll();
  EXPECT_TRUE(Until([] { return orv::winclient::ui::ctrl::COvPerInfoWnd::LiveCount() == 0; }));
}

TEST_F(GroupWindow, RemovingAMemberAsksThenAsksTheServer) {
  auto wnd = Open(3006);
  ASSERT_NE(wnd, nullptr);
  int64_t uid = 1003;
  // Requests received so far are skipped later, so only the changes this test causes are counted.
  const size_t before = SignedInClient::Received(1003).size();
  // Cancel: nothing goes.
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"您确定要从本会话中删除该用户?");
  EXPECT_EQ(Fire(*wnd, L"btn_remove_user", &uid), 0);
  EXPECT_TRUE(Changes(3006, before).empty());
  // Refused by the server: told.
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"script","cmdid":1003,"times":1,"reply":[{"cmdid":1004,
    "type":"im.SessionMemberChgRsp","body":{"ret_code":7,"ret_message":"refused"}}]})"));
  pui::QueueBoxAnswer(pui::BoxAnswer::kOk, L"您确定要从本会话中删除该用户?");
  // The handler returns 0 even when the server refuses; the failure shows only as a box.
  EXPECT_EQ(Fire(*wnd, L"btn_remove_user", &uid), 0);
  // Taken: the request names the member.
  pui::QueueBoxAnswer(pui::BoxAnswer::kOk, L"您确定要从本会话中删除该用户?");
  EXPECT_EQ(Fire(*wnd, L"btn_remove_user", &uid), 0);
  const auto changes = Changes(3006, before);
  // Three attempts give two requests: the refused one and the taken one. The cancelled one never
  // reached the server.
  ASSERT_EQ(changes.size(), 2u);
  for (const Json::Value& c : changes) {
    EXPECT_EQ(c["change_type"].asInt(), 2);
    ASSERT_EQ(c["member_id_list"].size(), 1u);
    EXPECT_EQ(c["member_id_list"][0].asInt(), 1003);
  }
  const auto boxes = Boxes();
  // Boxes 0, 1 and 3 are the three questions; box 2 is the failure message, which follows the
  // second question.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[2]["text"].asString(), "从服务器中删除用户失败!");
  EXPECT_EQ(boxes[2]["icon"].asString(), "question");
  EXPECT_EQ(boxes[2]["caption"].asString(), "提示");
  EXPECT_EQ(boxes[0]["buttons"].asString(), "OKCancel");
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), wnd->GetHWND());
  EXPECT_EQ(Fire(*wnd, L"btn_remove_user"), -1);  // no member
}

TEST_F(GroupWindow, LeavingAsksThenLeavesOnTheServerAndCloses) {
  auto wnd = Open(3005);
  ASSERT_NE(wnd, nullptr);
  const size_t before = SignedInClient::Received(1003).size();
  const std::wstring question = L"您确定要退出该多人会话吗?";
  // Cancel: nothing.
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, question);
  EXPECT_EQ(Fire(*wnd, L"btn_exit_session"), 0);
  // Leaving goes on after the handler has returned, so the test waits for both the box and the end
  // of the leaving state before it looks at the requests.
  EXPECT_TRUE(Until([&] { return Boxes().size() == 1 && !wnd->IsLeaving(); }));
  EXPECT_TRUE(Changes(3005, before).empty());
  // Refused by the server: told, and the window stays.
  ASSERT_TRUE(SignedInClient::Control(R"({"op":"script","cmdid":1003,"times":1,"reply":[{"cmdid":1004,
    "type":"im.SessionMemberChgRsp","body":{"ret_code":7,"ret_message":"refused"}}]})"));
  pui::QueueBoxAnswer(pui::BoxAnswer::kOk, question);
  EXPECT_EQ(Fire(*wnd, L"btn_exit_session"), 0);
  // One box from the cancelled attempt, then the second question and the failure message, make
  // three.
  EXPECT_TRUE(Until([&] { return BoxTexts().size() == 3 && !wnd->IsLeaving(); }));
  EXPECT_EQ(BoxTexts()[2], "退出多人会话失败！");
  EXPECT_TRUE(Registry().HasSessionWnd(3005, 2));
  // Taken: the user leaves with [self] and the window closes.
  pui::QueueBoxAnswer(pui::BoxAnswer::kOk, question);
  EXPECT_EQ(Fire(*wnd, L"btn_exit_session"), 0);
  EXPECT_TRUE(Until([&] { return !Registry().HasSessionWnd(3005, 2); }));
  // The handle is read while the test still holds the controller; after the reset there would be
  // nothing left to ask.
  const platform::WindowHandle h = wnd->GetHWND();
  // Work still under way may hold references to the controller. Waiting until the test's is the
  // only one makes the reset below destroy it.
  EXPECT_TRUE(Until([&] { return wnd.use_count() == 1; }));
  wnd.reset();
  EXPECT_TRUE(Until([&] { return pui::Window::FromHandle(h) == nullptr; }));
  const auto changes = Changes(3005, before);
  ASSERT_EQ(changes.size(), 2u);
  // changes[0] is the refused attempt and changes[1] the taken one. Leaving uses the same change
  // type, 2, as removing another member; only the listed id differs.
  EXPECT_EQ(changes[1]["change_type"].asInt(), 2);
  ASSERT_EQ(changes[1]["member_id_list"].size(), 1u);
  EXPECT_EQ(changes[1]["member_id_list"][0].asInt(), SignedInClient::kOwnUid);
  // The successful attempt adds its question and no further message: 1 + 2 + 1.
  EXPECT_EQ(BoxTexts().size(), 4u);
}

}  // namespace
}  // namespace orv_test
