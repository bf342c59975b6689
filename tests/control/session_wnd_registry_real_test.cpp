// The registry's table with the real session windows (the one-to-one and
// notice kinds, as start-up registers them): the same session opened twice
// is one window shown again, and updates for a session without a window
// open nothing and record nothing.
#include <gtest/gtest.h>

#include "control/ov_chat_wnd.h"
#include "control/ov_session_wnd_manager.h"
#include "control/session_wnd_kinds.h"
#include "facade/session_data_store.h"
#include "tests/control/session_windows_fixture.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;
using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::ctrl::SessionWndFactory;

struct RegistryWithRealWindows : SessionWindows {
  void SetUp() override {
    SessionWindows::SetUp();
    orv::winclient::ui::ctrl::RegisterChatAndNotifyWnds(factory);
    registry.SetSessionDataStore(&store);
    COvSessionWnd::SetSessionCloser(nullptr);  // the application object closes
  }
  void TearDown() override {
    registry.RemoveAll();
    EXPECT_TRUE(pui::Settle(2000));
    SessionWindows::TearDown();
  }
  SessionWndFactory factory;
  SessionDataStore store;
  COvSessionWndManager registry{&factory};
};

TEST_F(RegistryWithRealWindows, OpeningTwiceShowsTheOneWindowAndUpdatesWithoutAWindowAreDropped) {
  ASSERT_TRUE(registry.CreateSessionWnd(2031, 1, 1));
  auto chat = std::dynamic_pointer_cast<COvChatWnd>(registry.FindSessionWnd(2031, 1));
  ASSERT_TRUE(chat);
  EXPECT_TRUE(chat->IsViewShown());
  chat->ShowView(false);
  EXPECT_FALSE(chat->IsViewShown());
  ASSERT_TRUE(registry.CreateSessionWnd(2031, 1, 1));
  EXPECT_EQ(registry.FindSessionWnd(2031, 1), chat);
  EXPECT_TRUE(chat->IsViewShown());
  EXPECT_EQ(registry.GetCount(), 1u);

  const size_t sessions = store.GetCount();
  CSessionMessage message;
  message.marks.local_id = L"m1";
  registry.AddMessages(2032, 1, {message}, false);
  registry.UpdateMessageState(2032, 1, L"m1", 3);
  registry.RemoveMessage(2032, 1, L"m1");
  EXPECT_EQ(registry.GetCount(), 1u);
  EXPECT_FALSE(registry.HasSessionWnd(2032, 1));
  EXPECT_EQ(store.GetCount(), sessions);

  // A kind without a maker: the failure road, with its box.
  factory.Register(orv::winclient::ui::ctrl::SessionWndKind::kMultiPerson, nullptr);
  EXPECT_FALSE(registry.CreateSessionWnd(3031, 2, 1));
  EXPECT_EQ(Boxes().back(), L"COvSessionManager pOvSessionWnd = new COvSessionWnd Failed!");
}

}  // namespace
}  // namespace orv_test
