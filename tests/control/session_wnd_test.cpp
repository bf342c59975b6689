// The session window controllers in process on the headless backend, the
// build's skin and the recording page host: the boxes of a refused send,
// invite or file, resend, what live messages do to the window, the stored
// window size ("the most recently resized wins"), and the close, also of a
// window whose page never loads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/ov_chat_wnd.h"
#include "control/ov_notify_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/session_data.h"
#include "facade/session_data_store.h"
#include "platform/ui/attention.h"
#include "tests/control/session_windows_fixture.h"
#include "view/session_wnd.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;
using orv::winclient::ui::ctrl::COvNotifyWnd;

TEST_F(SessionWindows, RefusedSendsInvitesAndFilesShowTheirBoxesAndFreeTheMessage) {
  auto chat = Open<COvChatWnd>(2001);
  // Not signed in: the facade reports the connection down.
  EXPECT_EQ(Fire(*chat, L"btn_sendmsg", new CSessionMessage()), 1);
  chat->SetIsMember(false);
  EXPECT_EQ(Fire(*chat, L"btn_sendmsg", new CSessionMessage()), 0);
  Fire(*chat, L"btn_invite");
  Fire(*chat, L"btn_send_file", reinterpret_cast<void*>(1));
  auto notice = Open<COvNotifyWnd>(3001, 5);
  Fire(*notice, L"btn_invite");
  orv::winclient::ui::view::DropFileList files{{L"/tmp/a", false}};
  Fire(*notice, L"files_drag_drop", &files);
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{
                         L"当前网络已断开，不能发送消息，请在网络恢复后再重试。",
                         L"您已不是该会话成员或该会话已经无效！",
                         L"您已不是该会话的成员，无法邀请新成员！",
                         L"您已不是该会话的成员，无法进行文件发送！",
                         L"您已不是该会话的成员，无法邀请新成员！",
                         L"您已不是该会话的成员，无法发送文件！",
                     }));
  const auto uses = BoxUses();
  ASSERT_EQ(uses.size(), 6u);
  EXPECT_EQ(uses[1]["owner"].asUInt64(), 0u);  // the non-member send box has no owner
  EXPECT_EQ(uses[2]["owner"].asUInt64(), chat->GetHWND());
  for (const auto& use : uses) EXPECT_EQ(use["caption"].asString(), "提示");
}

TEST_F(SessionWindows, ResendActsOnLocalIdsOnly) {
  auto chat = Open<COvChatWnd>(2002);
  LoadPage(*chat);
  auto data = SessionDataStore::GetInstance().GetOrCreate(2002, 1);
  CSessionMessage shown;
  shown.id = 2002;
  shown.from_me = 1;
  shown.marks.local_id = L"msg-1-0";
  shown.marks.status = 1;
  data->AddMessages({shown}, false);
  RecordingPageView* page = PageOf(*chat);
  ASSERT_NE(page, nullptr);
  const size_t before = page->scripts.size();
  std::wstring foreign = L"42";
  Fire(*chat, L"display_resend_msg_click", &foreign);
  std::wstring unknown = L"msg-9-9";
  Fire(*chat, L"display_resend_msg_click", &unknown);
  EXPECT_EQ(page->scripts.size(), before);
  // Without a local sequence: failed at once in the page.
  std::wstring id = L"msg-1-0";
  Fire(*chat, L"display_resend_msg_click", &id);
  ASSERT_EQ(page->scripts.size(), before + 1);
  EXPECT_NE(page->scripts.back().find("msg-1-0"), std::string::npos) << page->scripts.back();
  EXPECT_TRUE(Boxes().empty());
  // With a local sequence while the connection is down: the box, then failed.
  CSessionMessage unsent = shown;
  unsent.marks.local_id = L"msg-0-7";
  unsent.marks.unsent_seq = 7;
  data->AddMessages({unsent}, false);
  std::wstring unsent_id = L"msg-0-7";
  Fire(*chat, L"display_resend_msg_click", &unsent_id);
  ASSERT_EQ(page->scripts.size(), before + 2);
  EXPECT_NE(page->scripts.back().find("msg-0-7"), std::string::npos) << page->scripts.back();
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{L"当前网络已断开，不能发送消息，请在网络恢复后再重试。"}));
  SessionDataStore::GetInstance().Remove(2002, 1);
}

TEST_F(SessionWindows, LiveMessagesFlashAWindowInTheBackgroundUnlessAllAreOwnText) {
  auto chat = Open<COvChatWnd>(2003);
  auto other = Open<COvChatWnd>(2004);  // now in front
  LoadPage(*chat);
  CSessionMessage own;
  own.from_me = 1;
  own.marks.local_id = L"msg-2-1";
  CSessionMessage card = own;
  card.kind = SESSION_MESSAGE_FILE_CARD;
  card.marks.local_id = L"msg-3-1";
  CSessionMessage peer;
  peer.marks.local_id = L"msg-4-0";
  struct Case {
    const char* what;
    std::vector<CSessionMessage> messages;
    bool flashes;
  } cases[] = {{"own text only", {own}, false}, {"own file card", {card}, true}, {"from the peer", {own, peer}, true}};
  for (const Case& c : cases) {
    (void)pui::FlashWindow(chat->GetHWND(), false);
    chat->AddMessages(c.messages, false);
    EXPECT_EQ(pui::IsFlashing(chat->GetHWND()), c.flashes) << c.what;
  }
  // In front, a message from the peer flashes nothing.
  (void)pui::FlashWindow(chat->GetHWND(), false);
  chat->ShowView(true);
  ASSERT_EQ(pui::Window::GetActiveWindow(), chat->GetHWND());
  chat->AddMessages({peer}, false);
  EXPECT_FALSE(pui::IsFlashing(chat->GetHWND()));
}

TEST_F(SessionWindows, TheMostRecentlyResizedWindowWinsTheStoredSize) {
  // Missing: the default is written and the window keeps its layout's size.
  auto a = Open<COvChatWnd>(2005);
  EXPECT_EQ(Setting("SESSION_WND_SIZE"), "610,580");
  const pui::Rect layout = ViewOf(a->GetHWND())->GetWindowRect();
  auto b = Open<COvChatWnd>(2006);
  EXPECT_EQ(ViewOf(b->GetHWND())->GetWindowRect().Width(), 610);
  EXPECT_EQ(ViewOf(b->GetHWND())->GetWindowRect().Height(), 580);
  (void)layout;
  Resize(*a, 700, 600);
  Resize(*b, 650, 500);
  b->SaveWindowSize();
  EXPECT_EQ(Setting("SESSION_WND_SIZE"), "650,500");
  a->SaveWindowSize();
  EXPECT_EQ(Setting("SESSION_WND_SIZE"), "650,500");
  // A notice window neither reads nor writes it.
  Resize(*a, 720, 610);
  auto notice = Open<COvNotifyWnd>(3002, 5);
  Resize(*notice, 500, 400);
  notice->SaveWindowSize();
  EXPECT_EQ(Setting("SESSION_WND_SIZE"), "650,500");
  a->SaveWindowSize();
  EXPECT_EQ(Setting("SESSION_WND_SIZE"), "720,610");
}

TEST_F(SessionWindows, AWindowWhosePageNeverLoadsClosesAfterTheWaitAndTheNextClosesAfterIt) {
  auto stuck = Open<COvChatWnd>(2007);
  auto loaded = Open<COvChatWnd>(2008);
  LoadPage(*loaded);
  stuck->SetCloseWaitMs(pui::testing::ScaledMs(600));
  loaded->SetCloseWaitMs(pui::testing::ScaledMs(600));
  EXPECT_EQ(Fire(*stuck, L"btn_close"), 0);
  EXPECT_EQ(Fire(*stuck, L"btn_close"), 0);  // a second request starts no second close
  ASSERT_TRUE(Until([&] { return stuck->IsCloseRunning(); }));
  EXPECT_EQ(Fire(*loaded, L"btn_close"), 0);  // waits for the stuck one's close
  ASSERT_TRUE(Until([&] {
    std::lock_guard<std::mutex> lock(closed_mu);
    return closed.size() == 2;
  }, 20000));
  std::lock_guard<std::mutex> lock(closed_mu);
  EXPECT_EQ(closed[0].first, 2007);
  EXPECT_EQ(closed[1].first, 2008);
  EXPECT_GE(closed[0].second, 550);
  EXPECT_FALSE(stuck->HasView());
  EXPECT_FALSE(loaded->HasView());
  // A message for a closed window is dropped.
  loaded->AddMessages({CSessionMessage()}, false);
  EXPECT_FALSE(pui::IsFlashing(loaded->GetHWND()));
}

TEST_F(SessionWindows, SettingsOfTheScreenshotAndSendModeMenus) {
  auto chat = Open<COvChatWnd>(2009);
  EXPECT_EQ(Fire(*chat, L"hidewnd_shot", reinterpret_cast<void*>(1)), 1);
  EXPECT_EQ(Setting("HIDE_SHOT"), "TRUE");
  EXPECT_EQ(Fire(*chat, L"sendmsg_enter", reinterpret_cast<void*>(0)), 1);
  EXPECT_EQ(Setting("ENTER_SEND"), "FALSE");
}

TEST_F(SessionWindows, TheRegistryMakesEachKindAndAClosedWindowLeavesIt) {
  using orv::winclient::ui::ctrl::COvSessionWndManager;
  using orv::winclient::ui::ctrl::SessionWndFactory;
  orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds(SessionWndFactory::GetInstance());
  COvSessionWndManager& registry = COvSessionWndManager::GetInstance();
  registry.SetSessionDataStore(&SessionDataStore::GetInstance());
  COvSessionWnd::SetSessionCloser(nullptr);  // the application object closes
  ASSERT_TRUE(registry.CreateSessionWnd(2011, 1, 1));
  ASSERT_TRUE(registry.CreateSessionWnd(3011, 7, 1));
  auto chat = std::dynamic_pointer_cast<COvChatWnd>(registry.FindSessionWnd(2011, 1));
  auto notice = std::dynamic_pointer_cast<COvNotifyWnd>(registry.FindSessionWnd(3011, 7));
  ASSERT_TRUE(chat && notice);
  EXPECT_EQ(notice->GetSessionType(), 7);
  EXPECT_FALSE(notice->IsMember());
  LoadPage(*chat);
  chat->SetCloseWaitMs(pui::testing::ScaledMs(300));
  notice->SetCloseWaitMs(pui::testing::ScaledMs(300));
  EXPECT_EQ(Fire(*chat, L"btn_close"), 0);
  EXPECT_EQ(Fire(*notice, L"btn_close"), 0);
  EXPECT_TRUE(Until([&] { return !registry.HasSessionWnd(2011, 1) && !registry.HasSessionWnd(3011, 7); }, 20000));
  EXPECT_TRUE(Until([&] { return !chat->HasView() && !notice->HasView(); }));
  registry.SetSessionDataStore(nullptr);
}

}  // namespace
}  // namespace orv_test
