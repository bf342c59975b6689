/*
 * Tests message registration, the headless window table, sends between threads and window shadows.
 * Windows belong to the thread that creates them, so tests that handle messages on the test thread
 * make a dispatcher first, and the cross-thread test uses two UiTestThread objects. The window
 * table is one shared object for the whole process, which is why the tests destroy their windows
 * and put the shadow factory back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "platform/threads/message_queue.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"
#include "platform/uithread/register_message.h"
#include "platform/uithread/window.h"
#include "tests/platform/threads/counted.h"
#include "tests/platform/uithread/ui_test_thread.h"

using platform::Message;
using platform::WindowHandle;
using platform::WindowMessage;

namespace {

platform::HeadlessWindows& Windows() { return platform::DefaultHeadlessWindows(); }

TEST(RegisterMessage, OneNumberPerNameAlsoWhenThreadsRaceForIt) {
  const uint32_t a = platform::RegisterMessage(L"OvTestMessageA");
  EXPECT_GE(a, platform::kFirstRegisteredMessage);
  EXPECT_LE(a, platform::kLastRegisteredMessage);
  EXPECT_EQ(platform::RegisterMessage(L"OvTestMessageA"), a);
  const uint32_t b = platform::RegisterMessage(L"OvTestMessageB");
  EXPECT_NE(b, a);
  EXPECT_GE(b, platform::kFirstRegisteredMessage);
  // An empty name gives 0, a value outside the registered range, so it cannot be mistaken for a
  // message number.
  EXPECT_EQ(platform::RegisterMessage(L""), 0u);

  // Each thread writes its own element, so the vector needs no lock; the joins make the results
  // visible here.
  std::vector<uint32_t> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&got, i] { got[i] = platform::RegisterMessage(L"OvTestRace"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), 1u);
  // Eight failures would also form a set of size one, so 0 is ruled out separately.
  EXPECT_NE(got[0], 0u);
}

TEST(HeadlessWindows, HandlesAreNeverReusedAndMovesKeepTheSize) {
  platform::Dispatcher dispatcher;
  // The rectangle holds edges, not a size: 410 - 10 = 400 wide and 320 - 20 = 300 high, which the
  // move below must keep.
  const WindowHandle first = Windows().CreateWindow({10, 20, 410, 320}, nullptr);
  ASSERT_TRUE(Windows().DestroyWindow(first));
  const WindowHandle second = Windows().CreateWindow({10, 20, 410, 320}, nullptr);
  EXPECT_GT(second, first);
  EXPECT_FALSE(Windows().IsWindow(first));
  EXPECT_FALSE(Windows().DestroyWindow(first));
  EXPECT_EQ(Windows().OwnerThread(second), platform::CurrentThreadId());

  ASSERT_TRUE(Windows().MoveWindow(second, -5, 7));
  platform::Rect r;
  ASSERT_TRUE(Windows().GetWindowRect(second, &r));
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.Width(), 400);
  EXPECT_EQ(r.Height(), 300);
  EXPECT_EQ(Windows().GetScreenSize().width, 1920);
  EXPECT_EQ(Windows().GetScreenSize().height, 1080);
  EXPECT_FALSE(Windows().MoveWindow(first, 0, 0));
  // A send to a destroyed window returns 0 at once instead of waiting for an answer that no one
  // will give.
  EXPECT_EQ(platform::SendWindowMessage(first, 1, 0, 0), 0);
  Windows().DestroyWindow(second);
}

TEST(HeadlessWindows, AMessageForAWindowDestroyedBeforeItIsTakenIsFreedOrReleased) {
  platform::Dispatcher dispatcher;
  std::atomic<int> served{0};
  // Had the procedure run, the answer would be at least 1, so an answer of 0 shows that it did
  // not.
  const WindowHandle w = Windows().CreateWindow({}, [&](WindowMessage&) { return ++served; });
  const int alive = Counted::Alive();
  ASSERT_TRUE(platform::PostWindowMessage(w, 1, 0, 0, platform::Payload(std::make_unique<Counted>(1))));
  // Starts at -1 so that the 0 of a released send differs from no answer yet.
  std::atomic<int64_t> answer{-1};
  std::atomic<bool> answered{false};
  // The send needs its own thread because it blocks until this one takes the message from its
  // queue. The loop below waits for both the post and the send to be queued before the window
  // goes.
  std::thread sender([&] {
    answer = platform::SendWindowMessage(w, 2, 0, 0);
    answered = true;
  });
  while (platform::CurrentQueue()->Size() < 2) std::this_thread::yield();
  EXPECT_EQ(Counted::Alive(), alive + 1);
  ASSERT_TRUE(Windows().DestroyWindow(w));
  EXPECT_FALSE(answered);
  // Destroying the window leaves both messages queued. Taking them frees the payload and releases
  // the sender, so this has to come before the join, which would otherwise wait forever.
  dispatcher.DispatchPending();
  sender.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(served, 0);
  EXPECT_EQ(Counted::Alive(), alive);
  // After the destruction nothing reaches it at all.
  EXPECT_FALSE(platform::PostWindowMessage(w, 1, 0, 0, platform::Payload(std::make_unique<Counted>(2))));
  EXPECT_EQ(Counted::Alive(), alive);
}

TEST(HeadlessWindows, TwoWindowsOnTwoThreadsSendingToEachOtherDoNotDeadlock) {
  std::atomic<WindowHandle> peer_of_a{0}, peer_of_b{0};
  // Code 1: ask the peer (code 2) and answer with its answer plus one.
  auto procedure = [](std::atomic<WindowHandle>* peer) {
    return [peer](WindowMessage& m) -> int64_t {
      // While this thread waits for the peer's answer, the peer may be waiting for this one. Both
      // get on only because a waiting send still serves incoming sends, here the code 2 below.
      if (m.code == 1) return platform::SendWindowMessage(peer->load(), 2, 0, m.lparam) + 1;
      if (m.code == 2) return m.lparam * 2;
      return 0;
    };
  };
  UiTestThread a(procedure(&peer_of_a));
  UiTestThread b(procedure(&peer_of_b));
  // Each window exists only once its thread has started, so the peers are filled in afterwards,
  // but before the first code 1 is sent.
  peer_of_a = b.window();
  peer_of_b = a.window();
  std::atomic<int64_t> from_a{0}, from_b{0};
  // Both windows start a send to the other at the same time, many times.
  std::thread ta([&] { for (int i = 0; i < 200; ++i) from_a += platform::SendWindowMessage(a.window(), 1, 0, 5); });
  std::thread tb([&] { for (int i = 0; i < 200; ++i) from_b += platform::SendWindowMessage(b.window(), 1, 0, 7); });
  ta.join();
  tb.join();
  // Each round from a gives 5 * 2 + 1 = 11, and each from b 7 * 2 + 1 = 15.
  EXPECT_EQ(from_a, 200 * 11);
  EXPECT_EQ(from_b, 200 * 15);
}

TEST(HeadlessWindows, ShadowsAreRecordedUnderTheirOwnerAndFreedWithIt) {
  platform::Dispatcher dispatcher;
  const WindowHandle owner = Windows().CreateWindow({}, nullptr);
  platform::WindowShadow* shadow = platform::NewWindowShadow();
  ASSERT_NE(shadow, nullptr);
  // Without an image name the shadow is refused and must not be counted under its owner.
  EXPECT_FALSE(shadow->Create(owner, nullptr, 7, 7, 7, 7));
  EXPECT_EQ(Windows().ShadowCount(owner), 0u);
  EXPECT_TRUE(shadow->Create(owner, L"shadow.png", 7, 7, 7, 7));
  EXPECT_EQ(Windows().ShadowCount(owner), 1u);
  Windows().DestroyWindow(owner);  // AddressSanitizer tells a leak or a double free
  EXPECT_EQ(Windows().ShadowCount(owner), 0u);

  // A factory installed by the views takes over.
  struct Fake : platform::WindowShadow {
    bool Create(WindowHandle, const wchar_t*, int, int, int, int) override { return true; }
  };
  // Static, because the factory hands out its address and the object must outlive each use of that
  // pointer.
  static Fake fake;
  platform::SetShadowFactory([] { return &fake; });
  EXPECT_EQ(platform::NewWindowShadow(), &fake);
  // A null factory brings the default back, so later tests do not receive the fake.
  platform::SetShadowFactory(nullptr);
  EXPECT_NE(platform::NewWindowShadow(), &fake);
  Windows().ReleaseAllShadows();
}

}  // namespace
