// The member picker's controller and its openers (the main panel's
// "btn_create_group", the chat windows' invite, logout) in process, the
// facade signed in to the chat-server fixture as user 1001: what is
// pre-chosen, the titles, one creation at a time, close-when-done, the
// refusal box, and that every picker is freed once, by the UI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "control/ov_chat_wnd.h"
#include "control/ov_multi_chat_wnd.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_sel_person_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/ov_api.h"
#include "platform/ui/automation.h"
#include "tests/control/group_windows_fixture.h"
#include "view/cef_browser_ui.h"
#include "view/im_group_list_ui.h"
#include "view/sel_person_wnd.h"

namespace orv_test {
namespace {

namespace automation = platform::ui::automation;
using orv::winclient::ui::ctrl::COvLoginInfo;
using orv::winclient::ui::ctrl::COvOrgTreeManager;
using orv::winclient::ui::ctrl::COvSelPersonWnd;
using orv::winclient::ui::ctrl::COvSessionWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::view::CIMGroupListElementUI;
using orv::winclient::ui::view::CIMGroupListUI;
using orv::winclient::ui::view::CSelPersonWnd;
using orv::winclient::ui::view::SelectionRecord;

// A refusal of the next creation, `delay_ms` late.
std::string RefuseCreation(int delay_ms) {
  return R"({"op":"script","cmdid":1001,"times":1,"reply":[{"cmdid":1002,"type":"im.SessionCreateRsp",)"
         R"("delayMs":)" + std::to_string(delay_ms) + R"(,"body":{"ret_code":7,"ret_message":"refused"}}]})";
}

struct Picker : GroupWindows {
  int live_before = 0;

  void SetUp() override {
    GroupWindows::SetUp();
    ASSERT_TRUE(orv::winclient::ui::view::CefBrowserUI::Initialize());
    orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds(orv::winclient::ui::ctrl::SessionWndFactory::GetInstance());
    COvSessionWnd::SetSessionCloser(nullptr);  // the registry closes
    Main().SetLoginInfo(COvLoginInfo{SignedInClient::kOwnUid, 7, L"13800000001"});
    // The organisation as the application feeds it to the tree manager.
    OrganizationChange organisation;
    ASSERT_EQ(COvAPI::GetInstance().GetOrganizationByCidList(organisation), 0);
    organisation.full = true;
    // Off the UI thread, as the facade's thread delivers it.
    int applied = -1;
    std::thread feeder([&] {
      COvOrgTreeManager::GetInstance().Clear();
      applied = COvOrgTreeManager::GetInstance().ApplyChange(organisation);
    });
    feeder.join();
    ASSERT_EQ(applied, 0);
    live_before = COvSelPersonWnd::LiveCount();
  }
  void TearDown() override {
    COvSessionWndManager::GetInstance().RemoveAll();
    Main().ForgetPicker();
    // Every picker of the test is freed, once (the sanitizer sees a second time).
    EXPECT_TRUE(Until([&] { return COvSelPersonWnd::LiveCount() == live_before; }, 20000));
    EXPECT_TRUE(pui::Settle(2000));
    GroupWindows::TearDown();
  }

  static CSelPersonWnd* ViewOfPicker(platform::WindowHandle h) { return dynamic_cast<CSelPersonWnd*>(ViewOf(h)); }
  // The chosen list's rows, top down.
  static std::vector<std::wstring> Chosen(CSelPersonWnd* v) {
    std::vector<std::wstring> out;
    auto* list = v ? v->Find<CIMGroupListUI>("im_group_list") : nullptr;
    for (int i = 0; list && i < list->GetCount(); ++i)
      out.push_back(static_cast<CIMGroupListElementUI*>(list->GetItemAt(i))->GetKey());
    return out;
  }
  static void Confirm(CSelPersonWnd* v) {
    std::string error;
    ASSERT_TRUE(automation::Click(*v, v->Find("btn_confirm"), &error)) << error;
  }
  static void CloseButton(CSelPersonWnd* v) {
    std::string error;
    ASSERT_TRUE(automation::Click(*v, v->Find("btn_close"), &error)) << error;
  }
  // The picker the handle names, its Init done.
  static COvSelPersonWnd* Ready(platform::WindowHandle h) {
    COvSelPersonWnd* picker = COvSelPersonWnd::FromHandle(h);
    EXPECT_NE(picker, nullptr);
    if (picker) picker->WaitInit(pui::testing::ScaledMs(30000));
    return picker;
  }
  static size_t Creations() { return SignedInClient::Received(1001).size(); }
  static std::vector<int64_t> Ids(const Json::Value& list) {
    std::vector<int64_t> out;
    for (const Json::Value& v : list) out.push_back(v.asInt64());
    return out;
  }
  template <class Wnd>
  std::shared_ptr<Wnd> OpenChat(int64_t id, int type, int64_t company) {
    if (type == 2) {
      // Once the user's session list brought the session into the local store.
      SessionInfoItem stored;
      EXPECT_TRUE(Until([&] { return COvAPI::GetInstance().GetSessionInfo(id, 2, stored, 2); }, 20000));
    }
    EXPECT_TRUE(COvSessionWndManager::GetInstance().CreateSessionWnd(id, type, company));
    auto wnd = std::dynamic_pointer_cast<Wnd>(COvSessionWndManager::GetInstance().FindSessionWnd(id, type));
    EXPECT_NE(wnd, nullptr);
    if (wnd) WaitWindowInit(*wnd);
    EXPECT_TRUE(pui::Settle(2000));
    return wnd;
  }
  // "btn_create_group" on the panel: the picker it opened, its Init done.
  struct Opened {
    platform::WindowHandle h = 0;
    COvSelPersonWnd* picker = nullptr;
    CSelPersonWnd* view = nullptr;
  };
  static Opened FromPanel() {
    Main().OnCreateGroup();
    Opened o;
    o.h = Main().PickerWindow();
    o.picker = Ready(o.h);
    o.view = ViewOfPicker(o.h);
    EXPECT_NE(o.view, nullptr);
    return o;
  }
  static int Fire(COvSessionWnd& wnd, const wchar_t* name) {
    COvUIEvent event(name, nullptr);
    return wnd.EventHandler(event);
  }
};

TEST_F(Picker, FromThePanelOnlyTheUserIsChosenAndItClosesAfterItsCreation) {
  const auto [h, picker, v] = FromPanel();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(Text(v, "lb_title"), "创建多人会话");
  EXPECT_EQ(Text(v, "btn_confirm"), "创建");
  EXPECT_EQ(Chosen(v), (std::vector<std::wstring>{L"1001"}));
  EXPECT_TRUE(v->IsPreset(L"1001"));
  EXPECT_TRUE(v->GetCreateMode());
  EXPECT_EQ(picker->GetContextId(), SignedInClient::kOwnUid);
  EXPECT_EQ(picker->GetSessionType(), 1);
  // The button again while it is open: the same picker comes up.
  v->ShowWindow(false, false);
  Main().OnCreateGroup();
  EXPECT_EQ(Main().PickerWindow(), h);
  EXPECT_TRUE(v->IsVisible());

  // Two people chosen and confirmed: one creation with both, then the
  // picker closes itself and the new session's window opens.
  const size_t before = Creations();
  v->ChooseByKey(L"1002", true);
  v->ChooseByKey(L"1004", true);
  Confirm(v);
  ASSERT_TRUE(Until([&] { return Main().PickerWindow() == 0 && COvSelPersonWnd::LiveCount() == live_before; }, 20000));
  const auto creations = SignedInClient::Received(1001);
  ASSERT_EQ(creations.size(), before + 1);
  EXPECT_EQ(Ids(creations.back()["member_id_list"]), (std::vector<int64_t>{1002, 1004}));
  EXPECT_TRUE(Boxes().empty());

  // A new picker after that; closed with its button, it is freed, and the
  // panel's button makes another one.
  Main().OnCreateGroup();
  const platform::WindowHandle second = Main().PickerWindow();
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, h);
  ASSERT_NE(Ready(second), nullptr);
  CloseButton(ViewOfPicker(second));
  EXPECT_TRUE(Until([&] { return COvSelPersonWnd::LiveCount() == live_before; }));
  EXPECT_EQ(Main().PickerWindow(), 0u);
  Main().OnCreateGroup();
  EXPECT_NE(Main().PickerWindow(), 0u);
  EXPECT_NE(Main().PickerWindow(), second);
}

TEST_F(Picker, TwoConfirmationsFiftyMillisecondsApartStartOneCreation) {
  const auto [h, picker, v] = FromPanel();
  ASSERT_NE(v, nullptr);
  v->ChooseByKey(L"1003", true);
  v->ChooseByKey(L"1005", true);
  // Refused, and late: the first creation still runs at the second click.
  ASSERT_TRUE(SignedInClient::Control(RefuseCreation(1500)));
  const size_t before = Creations();
  Confirm(v);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  (void)Until([&] { return std::chrono::steady_clock::now() >= end; });
  Confirm(v);
  // One box for the one refused creation, owned by the picker; then it closes.
  ASSERT_TRUE(Until([&] { return COvSelPersonWnd::LiveCount() == live_before; }, 20000));
  EXPECT_EQ(Creations(), before + 1);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "会话创建失败！");
  EXPECT_EQ(boxes[0]["caption"].asString(), "提示");
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), h);
  EXPECT_TRUE(Until([] { return !COvSelPersonWnd::IsCreating(); }));
}

TEST_F(Picker, InviteFromAOneToOneChatChoosesBothAndStaysOpenWhenRefused) {
  auto chat = OpenChat<orv::winclient::ui::ctrl::COvChatWnd>(1007, 1, 7);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(Fire(*chat, L"btn_invite"), 0);
  const platform::WindowHandle h = chat->InviteWindow();
  COvSelPersonWnd* picker = Ready(h);
  ASSERT_NE(picker, nullptr);
  CSelPersonWnd* v = ViewOfPicker(h);
  EXPECT_EQ(Chosen(v), (std::vector<std::wstring>{L"1001", L"1007"}));
  EXPECT_EQ(Text(v, "lb_title"), "邀请加入会话");
  EXPECT_EQ(Text(v, "btn_confirm"), "确定");
  EXPECT_EQ(picker->GetContextId(), 1007);
  EXPECT_FALSE(picker->GetCloseWhenDone());
  // A second invite shows the same picker.
  EXPECT_EQ(Fire(*chat, L"btn_invite"), 0);
  EXPECT_EQ(chat->InviteWindow(), h);

  // Refused: the box, and the picker stays open.
  ASSERT_TRUE(SignedInClient::Control(RefuseCreation(0)));
  const size_t before = Creations();
  v->ChooseByKey(L"1006", true);
  Confirm(v);
  ASSERT_TRUE(Until([&] { return Boxes().size() == 1 && picker->RunningWork() == 0; }, 20000));
  EXPECT_EQ(Boxes()[0]["text"].asString(), "会话创建失败！");
  EXPECT_EQ(Boxes()[0]["owner"].asUInt64(), h);
  const auto creations = SignedInClient::Received(1001);
  ASSERT_EQ(creations.size(), before + 1);
  EXPECT_EQ(Ids(creations.back()["member_id_list"]), (std::vector<int64_t>{1006, 1007}));
  EXPECT_EQ(COvSelPersonWnd::FromHandle(h), picker);
  EXPECT_TRUE(v->IsVisible());
  // The chat window closing lets its picker go.
  COvSessionWndManager::GetInstance().CloseSessionWnd(1007, 1);
  EXPECT_TRUE(Until([&] { return COvSelPersonWnd::LiveCount() == live_before; }));
}

TEST_F(Picker, AGroupInviteAddsAndRemovesMembersThenCloses) {
  auto group = OpenChat<orv::winclient::ui::ctrl::COvMultiChatWnd>(3002, 2, -1);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Fire(*group, L"btn_invite"), 0);
  const platform::WindowHandle h = group->InviteWindow();
  COvSelPersonWnd* picker = Ready(h);
  ASSERT_NE(picker, nullptr);
  CSelPersonWnd* v = ViewOfPicker(h);
  EXPECT_EQ(Chosen(v), (std::vector<std::wstring>{L"1001", L"1002", L"1003"}));
  EXPECT_FALSE(v->GetCreateMode());
  EXPECT_TRUE(picker->GetCloseWhenDone());
  EXPECT_EQ(Text(v, "lb_title"), "邀请加入会话");

  // The choice the picker hands over: 1005 added, member 1003 unticked
  // (the view itself keeps its members; the record carries both kinds).
  const size_t before = SignedInClient::Received(1003).size();
  auto* record = new SelectionRecord{3002, 2, {{L"1005", 1}, {L"1003", 0}}};
  COvUIEvent event(L"change_group", record);
  EXPECT_EQ(picker->EventHandler(event), 0);
  ASSERT_TRUE(Until([&] { return COvSelPersonWnd::LiveCount() == live_before; }, 20000));
  const auto all = SignedInClient::Received(1003);
  ASSERT_EQ(all.size(), before + 2);
  EXPECT_EQ(all[before]["change_type"].asInt(), 1);
  EXPECT_EQ(Ids(all[before]["member_id_list"]), (std::vector<int64_t>{1005}));
  EXPECT_EQ(all[before + 1]["change_type"].asInt(), 2);
  EXPECT_EQ(Ids(all[before + 1]["member_id_list"]), (std::vector<int64_t>{1003}));
  EXPECT_EQ(group->InviteWindow(), 0u);
  EXPECT_TRUE(Boxes().empty());  // a member change is silent
}

TEST_F(Picker, LogoutWhileACreationRunsHidesThePickerAndItsWorkerFreesIt) {
  const auto [h, picker, v] = FromPanel();
  ASSERT_NE(v, nullptr);
  v->ChooseByKey(L"1002", true);
  v->ChooseByKey(L"1003", true);
  ASSERT_TRUE(SignedInClient::Control(RefuseCreation(1500)));
  Confirm(v);
  ASSERT_TRUE(Until([] { return COvSelPersonWnd::IsCreating(); }));
  // Logout's step: hidden and forgotten at once; the creation goes on.
  Main().ForgetPicker();
  EXPECT_EQ(Main().PickerWindow(), 0u);
  EXPECT_EQ(COvSelPersonWnd::FromHandle(h), nullptr);
  EXPECT_TRUE(COvSelPersonWnd::IsCreating());
  EXPECT_EQ(COvSelPersonWnd::LiveCount(), live_before + 1);
  EXPECT_EQ(picker->RunningWork(), 1);
  // The creation ends: its box has no owner (the picker is gone), and the
  // worker's end frees the picker.
  ASSERT_TRUE(Until([&] { return COvSelPersonWnd::LiveCount() == live_before; }, 20000));
  EXPECT_TRUE(Until([] { return !COvSelPersonWnd::IsCreating(); }));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"].asString(), "会话创建失败！");
  EXPECT_EQ(boxes[0]["owner"].asUInt64(), 0u);
  EXPECT_EQ(pui::Window::FromHandle(h), nullptr);
}

}  // namespace
}  // namespace orv_test
