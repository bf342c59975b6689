// The session-window registry in process: one window per key, routing to open
// windows only and on the UI thread, the user refreshes, closing, and the
// registry's locking and ownership rules, with the tests' own session window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "control/ov_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "tests/control/session_wnd_fixture.h"

namespace {

using orv::winclient::ui::ctrl::COvSessionWndManager;
using orv::winclient::ui::ctrl::SessionWndKind;
using namespace session_wnd_test;

// A registry with the tests' windows and a store of its own; every call
// under test is made from this (non-UI) thread, as the facade makes them.
class SessionWndManagerTest : public ::testing::Test {
 protected:
  SessionWndManagerTest() : manager(&windows.factory) { manager.SetSessionDataStore(&store); }
  ~SessionWndManagerTest() override {
    manager.RemoveAll();
    Settle();
  }

  // Opens the windows and forgets the journal of their opening.
  void Open(std::initializer_list<std::pair<int64_t, int>> sessions) {
    for (auto [id, type] : sessions) ASSERT_TRUE(manager.CreateSessionWnd(id, type, 12));
    (void)windows.journal.Take();
  }
  // Serves the UI thread's waiting messages (controllers released later).
  static void Settle() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunOnUi([] {}));
  }
  // Waits until the window was freed.
  static bool Freed(const std::weak_ptr<TestSessionWnd>& window) {
    for (int i = 0; i < ScaledMs(10000) && !window.expired(); ++i) {
      (void)RunOnUi([] {});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return window.expired();
  }
  std::vector<Call> Calls() {
    std::vector<Call> calls = windows.journal.Take();
    for (const Call& c : calls) EXPECT_TRUE(c.on_ui) << c << " came on another thread";
    return calls;
  }

  TestWindows windows;
  SessionDataStore store;
  COvSessionWndManager manager;
};

CSessionMessage Message(const std::wstring& local_id, int msg_id = 0) {
  CSessionMessage m;
  m.marks.local_id = local_id;
  m.marks.msg_id = msg_id;
  return m;
}

TEST_F(SessionWndManagerTest, OpeningASessionTwiceCreatesOneWindowAndShowsItAgain) {
  // The session's data is emptied when its window opens.
  store.GetOrCreate(42, 1)->AddMessages({Message(L"old")}, false);
  ASSERT_TRUE(manager.CreateSessionWnd(42, 1, 12));
  EXPECT_TRUE(store.GetOrCreate(42, 1)->GetMessages().empty());
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "CreateView", L"0"},
                                        {L"1#0", "SetSessionID", L"42"},
                                        {L"1#0", "SetCompanyID", L"12"},
                                        {L"1#0", "LoadWindowSize"},
                                        {L"1#0", "CenterWindow"},
                                        {L"1#0", "ShowView", L"1"}}));
  store.GetOrCreate(42, 1)->AddMessages({Message(L"kept")}, false);
  ASSERT_TRUE(manager.CreateSessionWnd(42, 1, 12));
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "ShowView", L"1"}}));
  EXPECT_EQ(store.GetOrCreate(42, 1)->GetMessages().size(), 1u);
  EXPECT_EQ(windows.made(), 1u);
  EXPECT_TRUE(manager.HasSessionWnd(42, 1));
  // One key per type and low 32 bits of the id, as the session data has it.
  EXPECT_TRUE(manager.HasSessionWnd(42 + (int64_t{1} << 32), 1));
  EXPECT_FALSE(manager.HasSessionWnd(42, 2));
  EXPECT_EQ(manager.FindSessionWnd(42, 1), windows.at(0).lock());
}

TEST_F(SessionWndManagerTest, EachSessionTypeGetsTheWindowOfItsKind) {
  std::vector<std::pair<SessionWndKind, int>> made;
  for (SessionWndKind kind : {SessionWndKind::kOneToOne, SessionWndKind::kMultiPerson, SessionWndKind::kOther})
    windows.factory.Register(kind, [&made, kind, this](int type) {
      made.emplace_back(kind, type);
      return windows.Make(type);
    });
  Open({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 7}});
  EXPECT_EQ(made, (std::vector<std::pair<SessionWndKind, int>>{{SessionWndKind::kOneToOne, 1},
                                                               {SessionWndKind::kMultiPerson, 2},
                                                               {SessionWndKind::kOther, 3},
                                                               {SessionWndKind::kOther, 4},
                                                               {SessionWndKind::kOther, 7}}));
  EXPECT_EQ(manager.GetCount(), 5u);
}

TEST_F(SessionWndManagerTest, AWindowThatCannotBeMadeIsNotRegistered) {
  // No maker for the kind (the session windows not registered): failure.
  windows.factory.Register(SessionWndKind::kMultiPerson, nullptr);
  EXPECT_FALSE(manager.CreateSessionWnd(900, 2, 12));
  // A maker that gives nothing, or throws.
  windows.factory.Register(SessionWndKind::kMultiPerson, [](int) { return nullptr; });
  EXPECT_FALSE(manager.CreateSessionWnd(900, 2, 12));
  windows.factory.Register(SessionWndKind::kMultiPerson,
                           [](int) -> std::shared_ptr<TestSessionWnd> { throw std::runtime_error("no"); });
  EXPECT_FALSE(manager.CreateSessionWnd(900, 2, 12));
  // A view that cannot be built: closed and dropped.
  windows.prepare = [](TestSessionWnd& w) { w.view_builds = false; };
  EXPECT_FALSE(manager.CreateSessionWnd(42, 1, 12));
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "CreateView", L"0"}, {L"1#0", "CloseView"}}));
  EXPECT_TRUE(Freed(windows.at(0)));
  // Without a session data store no window opens.
  windows.prepare = nullptr;
  manager.SetSessionDataStore(nullptr);
  EXPECT_FALSE(manager.CreateSessionWnd(43, 1, 12));
  manager.SetSessionDataStore(&store);
  EXPECT_EQ(manager.GetCount(), 0u);
  EXPECT_FALSE(manager.HasSessionWnd(900, 2));
}

// Each routed operation: what the open window gets, and what the session's
// data records; a session without a window gets nothing and records nothing.
TEST_F(SessionWndManagerTest, UpdatesReachOpenWindowsOnlyAndAreRecordedThere) {
  Open({{42, 1}, {900, 2}});
  std::shared_ptr<CSessionData> data = store.GetOrCreate(42, 1);
  const size_t sessions = store.GetCount();

  struct Case {
    const char* what;
    std::function<void(int64_t id, int type)> call;
    Call expected;  // on window 1#0 (42, 1)
    std::function<void()> check;  // of the session data afterwards
  };
  const std::vector<Case> cases = {
      {"new messages", [&](int64_t id, int type) { manager.AddMessages(id, type, {Message(L"a", 5), Message(L"b", 6)}, false); },
       {L"1#0", "AddMessages", L"new a b"},
       [&] { ASSERT_EQ(data->GetMessages().size(), 2u); }},
      {"history", [&](int64_t id, int type) { manager.AddMessages(id, type, {Message(L"h")}, true); },
       {L"1#0", "AddMessages", L"history h"},
       [&] { EXPECT_EQ(data->GetMessages().front().marks.local_id, L"h"); }},
      {"state", [&](int64_t id, int type) { manager.UpdateMessageState(id, type, L"a", 3); },
       {L"1#0", "UpdateMessageState", L"a|3|5"},  // the recorded message's marks
       [&] {
         CSessionMessage m;
         ASSERT_TRUE(data->FindMessage(L"a", m));
         EXPECT_EQ(m.marks.status, 3);
       }},
      {"state of a message not recorded", [&](int64_t id, int type) { manager.UpdateMessageState(id, type, L"zz", 2); },
       {L"1#0", "UpdateMessageState", L"zz|2|0"},
       [&] {  // no other message took its state
         for (const CSessionMessage& m : data->GetMessages()) EXPECT_NE(m.marks.status, 2);
       }},
      {"card", [&](int64_t id, int type) { manager.ModifyCardInfo(id, type, Message(L"b")); },
       {L"1#0", "ModifyCardInfo", L"b"}, nullptr},
      {"image", [&](int64_t id, int type) {
         ImageUpdateItem image;
         image.file_id = L"img1";
         image.local_path = L"/o.png";
         image.display_path = L"/t.png";
         manager.UpdateImage(id, type, image);
       },
       {L"1#0", "UpdateImage", L"img1|/o.png|/t.png"}, nullptr},
      {"remove", [&](int64_t id, int type) { manager.RemoveMessage(id, type, L"b"); },
       {L"1#0", "RemoveMessage", L"b"},
       [&] {
         CSessionMessage m;
         EXPECT_FALSE(data->FindMessage(L"b", m));
         EXPECT_EQ(data->GetMessages().size(), 2u);
       }},
      {"transfer rows", [&](int64_t id, int type) {
         FileTransferListItem row;
         row.task_id = L"t1";
         manager.UpdateTransferList(id, type, {row});
       },
       {L"1#0", "UpdateFileTransferList", L"t1"}, nullptr},
      {"history button", [&](int64_t id, int type) { manager.HideHistoryButton(id, type); },
       {L"1#0", "HideHistoryButton"}, nullptr},
      {"restart", [&](int64_t id, int type) { manager.RestartWndInit(id, type); },
       {L"1#0", "RestartWndInit"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CSessionMessage> before = data->GetMessages();
    c.call(43, 1);  // no window: dropped
    c.call(42, 3);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(data->GetMessages().size(), before.size());
    c.call(42, 1);
    EXPECT_EQ(Calls(), std::vector<Call>{c.expected});
    if (c.check) c.check();
  }
  // Nothing was stored for the sessions without a window.
  EXPECT_EQ(store.GetCount(), sessions);
}

TEST_F(SessionWndManagerTest, TransferRowsNeedTheWindowsView) {
  Open({{42, 1}});
  windows.at(0).lock()->CloseView();  // the view went, the window is still registered
  (void)windows.journal.Take();
  FileTransferListItem row;
  manager.UpdateTransferList(42, 1, {row});
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SessionWndManagerTest, AStatusOfUser42ReachesOnlyTheOneToOneWindowWith42) {
  Open({{42, 1}, {43, 1}, {42, 2}, {42, 3}});
  UserInfoItem first, second, other;
  first.uid = second.uid = 42;
  first.name = L"first";
  second.name = L"second";
  other.uid = 7;
  manager.UpdateUserStatus({other, first, second});
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "UpdatePeerStatus", L"42|first"}}));
  manager.UpdateUserStatus({});
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SessionWndManagerTest, ChangedUsersRefreshTheirWindowsOnceEach) {
  // "1#0" peer 8, "1#1" peer 50, "2#2" group 900 with 7..10, "2#3" group 901 without them, "3#4" notices.
  Open({{8, 1}, {50, 1}, {900, 2}, {901, 2}, {8, 3}});
  store.GetOrCreate(900, 2)->SetMembers({10, 9, 8, 7});
  store.GetOrCreate(901, 2)->SetMembers({1, 2});

  std::vector<OrgNodeItem> nodes;
  for (const wchar_t* id : {L"7", L"8", L"9"}) {
    OrgNodeItem person;
    person.type = ORG_NODE_PERSON;
    person.id = id;
    nodes.push_back(person);
  }
  OrgNodeItem department;  // a department numbered as a member names no user
  department.type = ORG_NODE_DEPARTMENT;
  department.id = L"1";
  nodes.push_back(department);
  OrgNodeItem bad;
  bad.type = ORG_NODE_PERSON;
  bad.id = L"2x";
  nodes.push_back(bad);
  manager.RefreshUsersByOrganization(nodes);
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "LoadPeerInfo", L"1"}, {L"2#2", "LoadSessionInfo", L"2"}}));

  std::vector<MessageContentInfo> icons(2);
  icons[0].sender_uid = 50;
  icons[1].sender_uid = 2;
  manager.RefreshUsersByHeadIcons(icons);
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#1", "LoadPeerInfo", L"1"}, {L"2#3", "LoadSessionInfo", L"2"}}));

  manager.RefreshUsersByHeadIcons({});
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SessionWndManagerTest, ClosingForgetsTheWindowAndEmptiesItsSessionData) {
  Open({{42, 1}, {900, 2}});
  store.GetOrCreate(42, 1)->AddMessages({Message(L"a")}, false);
  manager.CloseSessionWnd(42, 1);
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "SaveWindowSize"}, {L"1#0", "SetSessionInactive"}, {L"1#0", "CloseView"}}));
  EXPECT_FALSE(manager.HasSessionWnd(42, 1));
  EXPECT_TRUE(store.GetOrCreate(42, 1)->GetMessages().empty());
  EXPECT_TRUE(Freed(windows.at(0)));
  manager.CloseSessionWnd(42, 1);  // absent: nothing
  EXPECT_TRUE(Calls().empty());
  manager.AddMessages(42, 1, {Message(L"late")}, false);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(store.GetOrCreate(42, 1)->GetMessages().empty());
  // A new window for the session is a new controller.
  ASSERT_TRUE(manager.CreateSessionWnd(42, 1, 12));
  EXPECT_EQ(windows.made(), 3u);
}

TEST_F(SessionWndManagerTest, RemoveAllClosesEveryWindowInKeyOrder) {
  manager.RemoveAll();  // empty: nothing
  EXPECT_TRUE(Calls().empty());
  Open({{900, 2}, {42, 1}});
  store.GetOrCreate(900, 2)->AddMessages({Message(L"a")}, false);
  manager.RemoveAll();
  const std::vector<Call> closing = {{L"1#1", "SaveWindowSize"}, {L"1#1", "SetSessionInactive"},
                                     {L"1#1", "ShowView", L"0"}, {L"1#1", "CloseView"},
                                     {L"2#0", "SaveWindowSize"}, {L"2#0", "SetSessionInactive"},
                                     {L"2#0", "ShowView", L"0"}, {L"2#0", "CloseView"}};
  EXPECT_EQ(Calls(), closing);
  EXPECT_EQ(manager.GetCount(), 0u);
  EXPECT_TRUE(store.GetOrCreate(900, 2)->GetMessages().empty());
  EXPECT_TRUE(Freed(windows.at(0)));
  EXPECT_TRUE(Freed(windows.at(1)));
}

// A window may call the registry from any call it gets: no lock is held.
// Here the window closes itself from its own AddMessages, asks the registry
// about itself, and goes on using its members: it is freed only after the
// UI thread's current message.
TEST_F(SessionWndManagerTest, AWindowClosingItselfFromItsOwnCallIsFreedAfterTheCall) {
  bool alive_after_close = false, found_after_close = true, closed = false;
  windows.prepare = [&](TestSessionWnd& w) {
    w.hook = [&, self = &w](const std::string& call) {
      if (call != "AddMessages" || closed) return;
      closed = true;
      manager.CloseSessionWnd(42, 1);
      found_after_close = manager.HasSessionWnd(42, 1);
      alive_after_close = self->alive() != 0;
    };
  };
  Open({{42, 1}});
  std::weak_ptr<TestSessionWnd> window = windows.at(0);
  manager.AddMessages(42, 1, {Message(L"bye")}, false);
  EXPECT_TRUE(alive_after_close);
  EXPECT_FALSE(found_after_close);
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "AddMessages", L"new bye"},
                                        {L"1#0", "SaveWindowSize"},
                                        {L"1#0", "SetSessionInactive"},
                                        {L"1#0", "CloseView"}}));
  EXPECT_TRUE(Freed(window));

  // A handler of the window's own, as its view calls it (no reference held).
  windows.prepare = nullptr;
  Open({{43, 1}});
  TestSessionWnd* view_side = windows.at(1).lock().get();
  bool alive_in_handler = false;
  ASSERT_TRUE(RunOnUi([&] {
    manager.CloseSessionWnd(43, 1);
    alive_in_handler = view_side->alive() != 0;
  }));
  EXPECT_TRUE(alive_in_handler);
  EXPECT_TRUE(Freed(windows.at(1)));
}

// The deadlock: a window's close waits in a nested loop, and a
// facade thread hands an update for another session over meanwhile. The
// hand-over runs inside the nested loop and must find the registry free.
TEST_F(SessionWndManagerTest, AHandOverDuringAWindowsNestedLoopIsServed) {
  Open({{42, 1}, {900, 2}});
  windows.at(0).lock()->hook = [&](const std::string& call) {
    if (call != "CloseView") return;
    std::atomic<bool> done{false};
    std::thread facade([&] {
      manager.AddMessages(900, 2, {Message(L"m")}, false);
      done = true;
      platform::WakeThread(UiThread::id());
    });
    (void)platform::Dispatcher::Current()->RunNested([&] { return done.load(); }, ScaledMs(20000));
    facade.join();
  };
  manager.CloseSessionWnd(42, 1);
  EXPECT_EQ(Calls(), (std::vector<Call>{{L"1#0", "SaveWindowSize"}, {L"1#0", "SetSessionInactive"},
                                        {L"1#0", "CloseView"}, {L"2#1", "AddMessages", L"new m"}}));
}

// A reference from FindSessionWnd keeps a window that the UI thread closes
// usable on the thread that holds it; the last holder frees it.
TEST_F(SessionWndManagerTest, AFoundWindowOutlivesItsCloseWhileHeld) {
  Open({{42, 1}});
  COvSessionWndManager::Controller held = manager.FindSessionWnd(42, 1);
  ASSERT_TRUE(held);
  manager.CloseSessionWnd(42, 1);
  for (int i = 0; i < ScaledMs(10000) && held.use_count() > 1; ++i) {  // the registry let go
    (void)RunOnUi([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(held.use_count(), 1);
  std::weak_ptr<TestSessionWnd> window = windows.at(0);
  EXPECT_FALSE(window.expired());
  EXPECT_FALSE(held->HasView());
  held.reset();
  EXPECT_TRUE(window.expired());
}

// Windows opened and closed on the UI thread while facade threads route
// updates, look windows up and hold them (for the thread sanitizer too).
TEST_F(SessionWndManagerTest, RoutingFromManyThreadsWhileWindowsOpenAndClose) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> facade;
  for (int t = 0; t < 4; ++t)
    facade.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        const int64_t id = 1 + (i + t) % 5;
        if (i % 3 == 0) manager.AddMessages(id, 1, {Message(L"x")}, false);
        if (auto window = manager.FindSessionWnd(id, 1)) (void)window->HasView();
        (void)manager.HasSessionWnd(id, 1);
        if (i % 7 == 0) manager.UpdateMessageState(id, 1, L"x", 3);
      }
    });
  for (int round = 0; round < 40; ++round) {
    const int64_t id = 1 + round % 5;
    EXPECT_TRUE(manager.CreateSessionWnd(id, 1, 12));
    if (round % 2) manager.CloseSessionWnd(id, 1);
    if (round % 10 == 9) manager.RemoveAll();
  }
  stop = true;
  for (std::thread& t : facade) t.join();
  manager.RemoveAll();
  Settle();
  for (size_t i = 0; i < windows.made(); ++i) EXPECT_TRUE(Freed(windows.at(i))) << i;
  for (const Call& c : windows.journal.Take()) EXPECT_TRUE(c.on_ui) << c;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new session_wnd_test::UiThread);
  return RUN_ALL_TESTS();
}
