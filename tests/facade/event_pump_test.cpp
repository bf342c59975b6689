/*
 * Checks event dispatch by handler name, the base window's centring and init calls, and who owns a
 * window's shadow. The pump test registers its handlers first and then sends a table of events,
 * counting logged error lines along the way. The window and shadow tests work on the shared
 * default headless windows, so they destroy the windows they create.
 */
#include "facade/ov_event_handler_pump.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "facade/ov_base_wnd.h"
#include "facade/shadow_holder.h"
#include "platform/uithread/headless_windows.h"
#include "tests/facade/framework_fixture.h"

using orv::winclient::ui::ctrl::COvBaseWnd;
using orv::winclient::ui::ctrl::COvEventHandlerPump;

namespace {

TEST(EventHandlerPump, DispatchByExactNameFirstHandlerKeptThrowingGivesZero) {
  COvEventHandlerPump pump;
  void* seen_data = nullptr;
  pump.RegisterHandler(L"btn", [&](COvUIEvent& e) {
    seen_data = e.data;
    return 1;
  });
  pump.RegisterHandler(L"Btn", [](COvUIEvent&) { return 2; });
  pump.RegisterHandler(L"btn", [](COvUIEvent&) { return 3; });  // the first stays
  pump.RegisterHandler(L"boom", [](COvUIEvent&) -> int { throw std::runtime_error("handler fault"); });
  // Collecting starts here, after the duplicate "btn", so the counts below cover just the null
  // handler and the dispatches.
  ErrorLines errors;
  pump.RegisterHandler(L"empty", nullptr);
  EXPECT_EQ(errors.lines().size(), 1u);

  int data = 0;
  const struct { const wchar_t* name; int expected; } table[] = {
      {L"btn", 1}, {L"Btn", 2}, {L"unknown", 0}, {L"boom", 0}, {L"empty", 0}, {nullptr, 0}};
  for (const auto& row : table) {
    COvUIEvent event(row.name, &data);
    EXPECT_EQ(pump.EventHandler(event), row.expected) << (row.name ? "named" : "null name");
  }
  EXPECT_EQ(seen_data, &data);
  // One line came from registering the null handler and one from "boom". Unknown, empty and null
  // names give 0 without logging.
  EXPECT_EQ(errors.lines().size(), 2u);  // the throwing handler's line
}

// A controller whose window is a headless window of the test's choice.
class TestWnd : public COvBaseWnd {
 public:
  explicit TestWnd(platform::WindowHandle w = 0) { hwnd_ = w; }
};

TEST(BaseWnd, CenterWindowOnTheScreenWhereverItStood) {
  auto& windows = platform::DefaultHeadlessWindows();
  // The wanted positions fit a 1920x1080 screen: (1920 - 400) / 2 = 760 and (1080 - 300) / 2 =
  // 390. Odd sizes round toward zero: 401 wide gives 759, and 2001 wide gives -81 / 2 = -40, not
  // -41.
  const struct { int x, y, width, height, want_x, want_y; } table[] = {
      {0, 0, 400, 300, 760, 390}, {-50, 900, 400, 300, 760, 390}, {3, 4, 401, 301, 759, 389},
      {100, 100, 2001, 200, -40, 440}};
  for (const auto& row : table) {
    const platform::WindowHandle w =
        windows.CreateWindow({row.x, row.y, row.x + row.width, row.y + row.height}, nullptr);
    TestWnd wnd(w);
    wnd.CenterWindow();
    platform::Rect r;
    ASSERT_TRUE(windows.GetWindowRect(w, &r));
    EXPECT_EQ(r.left, row.want_x) << row.width;
    EXPECT_EQ(r.top, row.want_y) << row.width;
    EXPECT_EQ(r.Width(), row.width);
    EXPECT_EQ(r.Height(), row.height);
    windows.DestroyWindow(w);
  }
  TestWnd none;
  none.CenterWindow();  // a null handle: nothing
  EXPECT_EQ(none.GetHWND(), 0u);
  EXPECT_EQ(none.SendMessage(0x1500, 0, 0), 0);
}

TEST(BaseWnd, TheBaseOperations) {
  TestWnd wnd;
  EXPECT_STREQ(wnd.GetWindowClassName(), L"OvBaseWnd");
  wnd.WaitInit(1000);  // no init thread: nothing
  EXPECT_FALSE(wnd.HasPendingInit());

  struct InitOnCaller : COvBaseWnd {
    platform::ThreadId ran_on = 0;
    // Falls back to 1 if the thread id is 0, so a non-zero ran_on proves that Init ran.
    void Init() override { ran_on = platform::CurrentThreadId() ? platform::CurrentThreadId() : 1; }
  } sync;
  // With false, Init runs inside the call and leaves nothing pending to wait for.
  sync.StartInit(false);
  EXPECT_NE(sync.ran_on, 0u);  // before StartInit returned
  EXPECT_FALSE(sync.HasPendingInit());
}

TEST(ShadowHolder, NullOwnerCreatesNothingAnOwnerRecordsTheShadowUnderIt) {
  auto& windows = platform::DefaultHeadlessWindows();
  CShadowHolder none;
  EXPECT_FALSE(none.Create(0));
  EXPECT_EQ(none.shadow(), nullptr);

  const platform::WindowHandle owner = windows.CreateWindow({0, 0, 10, 10}, nullptr);
  {
    CShadowHolder holder;
    // The shadow is recorded under the owner's handle, so it outlives the holder and goes when the
    // owner is destroyed.
    EXPECT_TRUE(holder.Create(owner));
    EXPECT_NE(holder.shadow(), nullptr);
  }  // the holder goes, the shadow stays with its owner
  EXPECT_EQ(windows.ShadowCount(owner), 1u);
  windows.DestroyWindow(owner);  // frees it (AddressSanitizer checks)
  EXPECT_EQ(windows.ShadowCount(owner), 0u);
}

}  // namespace
