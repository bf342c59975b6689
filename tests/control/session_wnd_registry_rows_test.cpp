// The registry's routing rows with the real windows, the facade signed in to
// the chat-server fixture: a status change of a user reaches only the open
// one-to-one window with that user, and an organisation change of members of
// an open group reloads that group window's members, and no other's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/ov_chat_wnd.h"
#include "control/ov_multi_chat_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/ov_api.h"
#include "facade/session_data.h"
#include "facade/session_data_store.h"
#include "tests/control/group_windows_fixture.h"
#include "view/cef_browser_ui.h"
#include "view/chat_wnd.h"
#include "view/im_group_list_ui.h"
#include "view/im_head_image_ui.h"
#include "view/multi_chat_wnd.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;
using orv::winclient::ui::ctrl::COvMultiChatWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::view::CChatWnd;
using orv::winclient::ui::view::CMultiChatWnd;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct RegistryRows : GroupWindows {
  void SetUp() override {
    GroupWindows::SetUp();
    ASSERT_TRUE(orv::winclient::ui::view::CefBrowserUI::Initialize());
    orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds(orv::winclient::ui::ctrl::SessionWndFactory::GetInstance());
    orv::winclient::ui::ctrl::COvSessionWnd::SetSessionCloser(nullptr);  // the registry closes
  }
  void TearDown() override {
    Registry().RemoveAll();
    EXPECT_TRUE(pui::Settle(2000));
    GroupWindows::TearDown();
  }
  static COvSessionWndManager& Registry() { return COvSessionWndManager::GetInstance(); }

  std::shared_ptr<COvChatWnd> OpenChat(int64_t peer) {
    EXPECT_TRUE(Registry().CreateSessionWnd(peer, 1, -1));
    auto wnd = std::dynamic_pointer_cast<COvChatWnd>(Registry().FindSessionWnd(peer, 1));
    EXPECT_NE(wnd, nullptr);
    if (!wnd) return nullptr;
    WaitWindowInit(*wnd);
    EXPECT_TRUE(pui::Settle(2000));
    return wnd;
  }
  std::shared_ptr<COvMultiChatWnd> OpenGroup(int64_t id) {
    SessionInfoItem record;
    EXPECT_TRUE(Until([&] { return COvAPI::GetInstance().GetSessionInfo(id, 2, record, 2); }, 20000));
    // The session list gives the session store its members a moment after
    // the local store has the session; the registry's reloads read the former.
    EXPECT_TRUE(Until([&] {
      std::shared_ptr<CSessionData> data;
      SessionDataStore* store = COvAPI::GetInstance().GetSessionDataStore();
      return store && store->Find(id, 2, data) && !data->GetMembers().empty();
    }, 20000));
    EXPECT_TRUE(Registry().CreateSessionWnd(id, 2, -1));
    auto wnd = std::dynamic_pointer_cast<COvMultiChatWnd>(Registry().FindSessionWnd(id, 2));
    EXPECT_NE(wnd, nullptr);
    if (!wnd) return nullptr;
    WaitWindowInit(*wnd);
    EXPECT_TRUE(Until([&] { return Members(*wnd) > 0; }, 20000));
    EXPECT_TRUE(pui::Settle(2000));
    return wnd;
  }
  // The status badge of a one-to-one window's head image ("" while hidden).
  static std::string Badge(COvChatWnd& wnd) {
    auto* view = dynamic_cast<CChatWnd*>(ViewOf(wnd.GetHWND()));
    if (!view || !view->GetHeadImage()) return "<no view>";
    pui::Control* badge = view->GetHeadImage()->GetBadge();
    return badge->IsVisible() ? badge->GetBkImage().file : "";
  }
  static CMultiChatWnd* GroupView(COvMultiChatWnd& wnd) { return dynamic_cast<CMultiChatWnd*>(ViewOf(wnd.GetHWND())); }
  static int Members(COvMultiChatWnd& wnd) {
    CMultiChatWnd* view = GroupView(wnd);
    return view && view->GetMemberList() ? view->GetMemberList()->GetCount() : -1;
  }
  static std::vector<OrgNodeItem> Persons(const std::vector<int64_t>& uids) {
    std::vector<OrgNodeItem> nodes;
    for (int64_t uid : uids) {
      OrgNodeItem node;
      node.type = ORG_NODE_PERSON;
      node.id = std::to_wstring(uid);
      nodes.push_back(node);
    }
    return nodes;
  }
};

TEST_F(RegistryRows, TheStatusOfAUserReachesOnlyTheOneToOneWindowWithThatUser) {
  auto with_2 = OpenChat(1002);
  auto with_3 = OpenChat(1003);
  auto group = OpenGroup(3002);  // 1002 is a member: no badge there to change
  ASSERT_TRUE(with_2 && with_3 && group);
  const std::string before = Badge(*with_3);

  UserInfoItem away;
  away.uid = 1002;
  away.status = CONTACT_AWAY;
  away.device = 1;
  away.head_icon.small = platform::Utf8ToWide(pui::GetResourcePath()) + L"default.png";
  Registry().UpdateUserStatus({away});
  EXPECT_TRUE(EndsWith(Badge(*with_2), "status/leave.png")) << Badge(*with_2);
  EXPECT_EQ(Badge(*with_3), before);
}

TEST_F(RegistryRows, MembersOfAnOpenGroupChangedReloadItsMembersOnly) {
  auto team = OpenGroup(3002);    // 1001, 1002, 1003
  auto seven = OpenGroup(3003);   // 1002 ... 1007
  ASSERT_TRUE(team && seven);
  ASSERT_EQ(Members(*seven), 7);
  // Emptied here, so that a reload shows.
  GroupView(*team)->GetMemberList()->RemoveAll();
  GroupView(*seven)->GetMemberList()->RemoveAll();

  // Three members of the group of seven whom the team lacks.
  Registry().RefreshUsersByOrganization(Persons({1004, 1005, 1006}));
  EXPECT_EQ(Members(*seven), 7);
  EXPECT_EQ(Members(*team), 0);

  // Persons in no open session reload nothing.
  GroupView(*seven)->GetMemberList()->RemoveAll();
  Registry().RefreshUsersByOrganization(Persons({9001, 9002, 9003}));
  EXPECT_EQ(Members(*seven), 0);
  EXPECT_EQ(Members(*team), 0);
}

}  // namespace
}  // namespace orv_test
