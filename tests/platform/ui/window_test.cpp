/*
 * Sends windows the messages a user, a timer or another thread would cause, then checks what they
 * did and in which order. Most cases open a view on the layout file that the fixture's setup
 * writes, hang lambdas on the view to watch or take over one stage of message handling, and
 * compare vectors or the shared log of strings. Posted work and timer ticks wait until a case
 * serves them, by settling, advancing the clock or running a loop, so where an assertion stands
 * relative to such a call matters. The two cases at the end choose a backend and use no fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads/thread.h"
#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using testing::TestView;
using testing::ScaledMs;

// The heights stack into fixed bands: btn_ok from 0 to 40, btn_close to 80, lbl to 100, edt to
// 130. Tests below rely on them, for example y 5 for a button and y 90 for the label, so a changed
// height or order moves those points onto other controls.
const char* kButtons =
    "<VerticalLayout><Button name=\"btn_ok\" height=\"40\"/><Button name=\"btn_close\" height=\"40\"/>"
    "<Label name=\"lbl\" height=\"20\"/><Edit name=\"edt\" height=\"30\"/></VerticalLayout>";

struct WindowTest : testing::UiFixture {
  void SetUp() override {
    UiFixture::SetUp();
    WriteLayout("T.xml", kButtons);
  }
  // Presses and releases at the centre of the control, after a move to the same point. The
  // rectangle is copied before the first message, so the control is not read again once handlers
  // start to run. Posts made by those handlers still wait on return; the caller has to settle
  // them.
  static void ClickAt(Window& w, Control* c) {
    const Rect r = c->GetPos();
    const int64_t at = MakeLParam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    w.SendMessage(WM_MOUSEMOVE, 0, at);
    w.SendMessage(WM_LBUTTONDOWN, 0, at);
    w.SendMessage(WM_LBUTTONUP, 0, at);
  }
  // Matches whole entries. A notification is logged as its type, a space and the sender's name, so
  // "windowinit " with the trailing space is the entry of a sender without a name.
  size_t Count(const std::string& what) const { return std::count(log.begin(), log.end(), what); }
  // Gives the first match, or -1 when there is none. As -1 sorts before every real position, the
  // life cycle test checks that its first position is at least 0 before comparing the others.
  long IndexOf(const std::string& what) const {
    auto it = std::find(log.begin(), log.end(), what);
    return it == log.end() ? -1 : static_cast<long>(it - log.begin());
  }
};

TEST_F(WindowTest, LifeCycleRunsInOrderAndCloseFromOwnHandlerFinishesAfterIt) {
  std::atomic<bool> deleted{false};
  // Allocated with new because the view deletes itself on its final message. After the second
  // Settle the pointer dangles, so the checks there use the flag, the saved handle and the log,
  // which all outlive the view.
  auto* v = new TestView("T.xml", &log);
  v->delete_on_final = true;
  v->deleted = &deleted;
  bool read_after_close = false;
  v->on_notify = [&](Notify& n) {
    if (n.type != "click") return;
    v->Close(7);
    // Still alive under its own handler: the final message comes later.
    read_after_close = v->GetPaintManager().FindControl("btn_ok") == n.sender && !deleted;
    v->Note("handler returns");
  };
  const WindowHandle h = v->Create(0, "TestView", WindowStyle::kPopup);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(v->GetWindowRect().Width(), 400);  // the layout's size
  v->ShowWindow(ShowCommand::kShow);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Count("windowinit -"), 0u);  // the root has no name
  EXPECT_EQ(IndexOf("create"), 0);
  EXPECT_EQ(IndexOf("init"), 1);
  EXPECT_EQ(Count("windowinit "), 1u);
  ClickAt(*v, v->GetPaintManager().FindControl("btn_ok"));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(read_after_close);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(Window::FromHandle(h), nullptr);
  // If one of the later entries were missing, its -1 would break the chain of strict comparisons,
  // so this also proves that close, destroy and final were all logged.
  const long returns = IndexOf("handler returns"), close = IndexOf("close"), destroy = IndexOf("destroy"),
             final_at = IndexOf("final");
  EXPECT_TRUE(returns >= 0 && returns < close && close < destroy && destroy < final_at)
      << ::testing::PrintToString(log);
  // Neither showing the window nor the click may send the notification a second time.
  EXPECT_EQ(Count("windowinit "), 1u);
}

// The destroy happens while a message of the same window is still on the stack. The final message,
// which deletes the view, has to wait until that handler has returned; otherwise the lambda would
// go on running inside a freed object.
TEST_F(WindowTest, DestroyUnderOwnHandlerDefersTheFinalMessage) {
  std::atomic<bool> deleted{false};
  auto* v = new TestView("T.xml", &log);
  v->delete_on_final = true;
  v->deleted = &deleted;
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    if (code != WM_USER + 1) return false;
    v->DestroyWindow();
    EXPECT_FALSE(deleted);  // the handler still runs on the object
    v->Note("after destroy");
    return true;
  };
  const WindowHandle h = v->Create(0, "TestView", 0);
  ASSERT_NE(h, 0u);
  // The send comes from the window's own thread and runs the procedure directly. By the time it
  // returns the deferred final message has been handled too, so the flag is checked without
  // settling first.
  platform::SendWindowMessage(h, WM_USER + 1, 0, 0);
  EXPECT_TRUE(deleted);
  EXPECT_LT(IndexOf("after destroy"), IndexOf("final"));
  EXPECT_FALSE(platform::PostWindowMessage(h, WM_USER, 0, 0));  // the handle names no window
}

TEST_F(WindowTest, MalformedLayoutGivesNoWindowAndLogsFileAndLine) {
  // The text stops inside a tag on its fourth line, with two elements still open. Creation has to
  // fail as a whole: a zero handle from Create, none kept in the view, and no entry left in the
  // list of windows.
  Write("Bad.xml", "<?xml version=\"1.0\"?>\n<Window size=\"10,10\">\n<VerticalLayout>\n<Button");
  TestView v("Bad.xml", &log);
  EXPECT_EQ(v.Create(0, "TestView", 0), 0u);
  EXPECT_EQ(v.GetHWND(), 0u);
  EXPECT_TRUE(Logged("Bad.xml")) << ::testing::PrintToString(lines);
  EXPECT_EQ(Window::AllWindows().size(), 0u);
}

TEST_F(WindowTest, PlacementChangesAreSynchronous) {
  // Opened without being shown, so that the later maximise is what makes it visible and the
  // WM_SHOWWINDOW order can be observed.
  auto v = Open("T.xml", false);
  struct Seen {
    uint32_t code;
    uint64_t w;
    int64_t l;
    bool visible;
  };
  std::vector<Seen> seen;
  // The hook notes the visibility before it passes the message on, which captures the state at the
  // moment the window is told. No step of this test settles the queue, so whatever lands in the
  // vector was delivered inside the call that caused it.
  v->AddProcedureHook([&](WindowMessage& m, const ProcedureNext& next) {
    if (m.code == WM_MOVE || m.code == WM_SIZE || m.code == WM_SHOWWINDOW)
      seen.push_back({m.code, m.wparam, m.lparam, v->IsVisible()});
    return next(m);
  });
  // Position 10, 20 with size 300 by 200 gives the rectangle 10, 20, 310, 220, as right and bottom
  // are left plus width and top plus height. Exactly two messages are expected, the move before
  // the size.
  ASSERT_TRUE(v->SetWindowPos(ZOrder::kTop, 10, 20, 300, 200, PosFlag::kNoZOrder));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].code, WM_MOVE);
  EXPECT_EQ(seen[0].l, MakeLParam(10, 20));
  EXPECT_EQ(seen[1].code, WM_SIZE);
  EXPECT_EQ(seen[1].l, MakeLParam(300, 200));
  EXPECT_EQ(v->GetWindowRect(), (Rect{10, 20, 310, 220}));
  platform::Rect record;
  // The window system keeps its own record of the rectangle, and it has to agree with what the
  // window reports.
  ASSERT_TRUE(platform::CurrentWindowSystem().GetWindowRect(v->GetHWND(), &record));
  EXPECT_EQ(record.left, 10);
  EXPECT_EQ(record.bottom, 220);
  EXPECT_EQ(v->GetPaintManager().GetClientSize(), (Size{300, 200}));

  seen.clear();
  v->ShowWindow(ShowCommand::kMaximize);
  EXPECT_TRUE(v->IsZoomed());
  EXPECT_TRUE(v->IsVisible());
  EXPECT_EQ(v->GetWindowRect(), GetWorkArea());
  // Maximising changes the current rectangle but must leave the normal placement alone, since the
  // last restore goes back to it.
  EXPECT_EQ(v->GetNormalPlacement(), (Rect{10, 20, 310, 220}));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].code, WM_SHOWWINDOW);
  EXPECT_FALSE(seen[0].visible);  // told before it is shown
  EXPECT_EQ(seen.back().code, WM_SIZE);
  EXPECT_EQ(seen.back().w, kSizeMaximized);

  v->ShowWindow(ShowCommand::kMinimize);
  EXPECT_TRUE(v->IsIconic());
  EXPECT_FALSE(v->IsZoomed());
  EXPECT_EQ(seen.back().w, kSizeMinimized);
  v->ShowWindow(ShowCommand::kRestore);  // back to what it was before the minimise
  EXPECT_TRUE(v->IsZoomed());
  // One restore undid the minimise and gave the maximised state back; this second one leaves that
  // state and returns to the placement set at the start.
  v->ShowWindow(ShowCommand::kRestore);
  EXPECT_FALSE(v->IsZoomed());
  EXPECT_EQ(v->GetWindowRect(), (Rect{10, 20, 310, 220}));
  EXPECT_EQ(seen.back().w, kSizeRestored);

  seen.clear();
  // Hiding sends a single message with a zero wparam, and it arrives while the window still counts
  // as visible.
  v->ShowWindow(ShowCommand::kHide);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].w, 0u);
  EXPECT_TRUE(seen[0].visible);
}

TEST_F(WindowTest, SystemCommandsAndDefaultKeys) {
  struct Row {
    const char* what;
    std::function<void(TestView&)> act;
    bool closes;
    const char* syscommand;  // what OnSysCommand saw, or null
  };
  // Alt+F4 is turned into the same system command as a direct SC_CLOSE, so both rows expect 61536,
  // the decimal form of 0xF060. Escape and Enter close nothing by default, and their null skips
  // the check for a logged command.
  const std::vector<Row> rows = {
      {"Alt+F4", [](TestView& v) { v.SendMessage(WM_SYSKEYDOWN, VK_F4, 0); }, true, "syscommand 61536"},
      {"SC_CLOSE", [](TestView& v) { v.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }, true, "syscommand 61536"},
      {"Escape, nothing overridden", [](TestView& v) { v.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0); }, false, nullptr},
      {"Enter, nothing overridden", [](TestView& v) { v.SendMessage(WM_KEYDOWN, VK_RETURN, 0); }, false, nullptr},
  };
  for (const Row& row : rows) {
    // The log is shared by the rows, so without this the exact counts below would include the row
    // before.
    log.clear();
    auto v = Open("T.xml");
    // Saved now because a closing row loses its window in Settle, and the lookup afterwards needs
    // the old handle.
    const WindowHandle h = v->GetHWND();
    row.act(*v);
    if (row.syscommand) {
      EXPECT_EQ(Count(row.syscommand), 1u) << row.what;
    }
    EXPECT_EQ(Count("close"), 0u) << row.what << ": WM_CLOSE is posted, not sent";
    ASSERT_TRUE(Settle()) << row.what;
    EXPECT_EQ(Window::FromHandle(h) == nullptr, row.closes) << row.what;
    EXPECT_EQ(Count("destroy"), row.closes ? 1u : 0u) << row.what;
    // Runs after the destroy count was read, so taking down a surviving window here does not
    // disturb that check.
    if (!row.closes) v->DestroyWindow();
  }

  auto v = Open("T.xml");
  v->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(v->IsZoomed());
  v->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(v->IsIconic());
  // As with ShowWindow, restoring from the minimised state leads back to maximised, not to the
  // normal size.
  v->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(v->IsZoomed());
  // A view that takes SC_CLOSE over keeps its window.
  v->on_syscommand = [](uint64_t w) { return w == SC_CLOSE; };
  // Alt+F4 passes through the same system command handler, so taking over SC_CLOSE there keeps the
  // window open for the key as well.
  v->SendMessage(WM_SYSKEYDOWN, VK_F4, 0);
  ASSERT_TRUE(Settle());
  EXPECT_NE(Window::FromHandle(v->GetHWND()), nullptr);
}

TEST_F(WindowTest, MessagePathOrderAndEscapeReachesResponseDefaultKeyEvent) {
  auto v = Open("T.xml");
  Edit* edit = static_cast<Edit*>(v->GetPaintManager().FindControl("edt"));
  ASSERT_NE(edit, nullptr);
  // Key and character messages go to the focused control, so without this the typed character
  // would not reach the edit.
  edit->SetFocus();
  // HandleCustomMessage first: handled there, the operations never see it.
  v->on_custom = [](uint32_t code, uint64_t w, int64_t, int64_t* r) {
    // Takes one system command and lets everything else through. The value stored through the
    // pointer becomes the result of SendMessage, which is why 5 comes back, and 61472 in the log
    // check is SC_MINIMIZE in decimal.
    if (code != WM_SYSCOMMAND || w != SC_MINIMIZE) return false;
    *r = 5;
    return true;
  };
  EXPECT_EQ(v->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0), 5);
  EXPECT_FALSE(v->IsIconic());
  EXPECT_EQ(Count("syscommand 61472"), 0u);
  // Escape goes to ResponseDefaultKeyEvent; handled there, the edit never sees it.
  std::vector<uint64_t> keys;
  // A nonzero answer means the key was handled and stops it there; zero lets it go on. Escape and
  // Enter are offered to this handler, while 'A' is not, as the expected key list shows.
  v->on_default_key = [&](uint64_t key) -> int64_t {
    keys.push_back(key);
    return key == VK_ESCAPE ? 1 : 0;
  };
  int typed = 0;
  v->on_notify = [&](Notify& n) { typed += n.type == "textchanged"; };
  v->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  v->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  v->SendMessage(WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(keys, (std::vector<uint64_t>{VK_ESCAPE, VK_RETURN}));
  // The WM_KEYDOWN for 'A' added no text; characters enter through WM_CHAR. That leaves "x" as the
  // whole text and a single change notification.
  v->SendMessage(WM_CHAR, 'x', 0);
  EXPECT_EQ(edit->GetText(), "x");
  EXPECT_EQ(typed, 1);
  // Pointer motion asks WM_NCHITTEST: the caption answers caption, a button client.
  const Rect r = v->GetWindowRect();
  // Hit testing takes screen coordinates, hence the added window origin, whereas the mouse
  // messages in ClickAt use client coordinates. No caption is set yet, so the answer is client.
  EXPECT_EQ(v->SendMessage(WM_NCHITTEST, 0, MakeLParam(r.left + 5, r.top + 100)), kHitClient);
  v->GetPaintManager().SetCaptionRect(Rect{0, 0, 0, 300});  // the whole width, 300 high
  EXPECT_EQ(v->SendMessage(WM_NCHITTEST, 0, MakeLParam(r.left + 5, r.top + 90)), kHitCaption);  // the label
  EXPECT_EQ(v->SendMessage(WM_NCHITTEST, 0, MakeLParam(r.left + 5, r.top + 5)), kHitClient);   // a button
}

TEST_F(WindowTest, HookRemovalRelinksTheChain) {
  auto v = Open("T.xml");
  std::vector<std::string> order;
  auto hook = [&](const char* name) {
    // The name is captured by value because it is a parameter that ends when the outer lambda
    // returns, while the order vector lives as long as the test and may be held by reference.
    return [&order, name](WindowMessage& m, const ProcedureNext& next) {
      if (m.code == WM_USER + 9) order.push_back(name);
      return next(m);
    };
  };
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    if (code == WM_USER + 9) order.push_back("window");
    return false;
  };
  const uint64_t a = v->AddProcedureHook(hook("A"));
  const uint64_t b = v->AddProcedureHook(hook("B"));
  // The hook added last runs first: B passes to A, and A passes to the window.
  v->SendMessage(WM_USER + 9);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "window"}));
  order.clear();
  // Removing A, the inner hook, has to connect B straight to the window. Removing B afterwards
  // leaves the window alone in the chain, and a second removal with the same id reports false.
  ASSERT_TRUE(v->RemoveProcedureHook(a));
  v->SendMessage(WM_USER + 9);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "window"}));
  order.clear();
  ASSERT_TRUE(v->RemoveProcedureHook(b));
  EXPECT_FALSE(v->RemoveProcedureHook(b));
  v->SendMessage(WM_USER + 9);
  EXPECT_EQ(order, (std::vector<std::string>{"window"}));
  // A hook may answer itself and keep the message from the window.
  v->AddProcedureHook([](WindowMessage& m, const ProcedureNext& next) { return m.code == WM_USER + 9 ? 42 : next(m); });
  order.clear();
  EXPECT_EQ(v->SendMessage(WM_USER + 9), 42);
  EXPECT_TRUE(order.empty());
}

TEST_F(WindowTest, ControlTimersAreWeakAndWindowTimersSendWmTimer) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  Control* label = pm.FindControl("lbl");
  std::vector<std::string> ticks;
  bool kill_in_tick = false;
  v->on_notify = [&](Notify& n) {
    if (n.type != "timer") return;
    ticks.push_back(n.sender->GetName() + ":" + std::to_string(n.wparam));
    if (kill_in_tick) pm.KillTimer(n.sender, static_cast<uint32_t>(n.wparam));
  };
  // With a period of 100, advancing 250 passes the due times 100 and 200, which gives two ticks.
  ASSERT_TRUE(pm.SetTimer(label, 5, 100));
  AdvanceClock(250);
  EXPECT_EQ(ticks, (std::vector<std::string>{"lbl:5", "lbl:5"}));
  kill_in_tick = true;
  // The clock moves from 250 to 350 and passes 300. That third tick kills its own timer from
  // inside the notification, so the next 500 add nothing and the total stays at three.
  AdvanceClock(100);
  AdvanceClock(500);
  EXPECT_EQ(ticks.size(), 3u);
  kill_in_tick = false;

  // Removed with its control: never fires again.
  Control* ok = pm.FindControl("btn_ok");
  ASSERT_TRUE(pm.SetTimer(ok, 6, 50));
  // The control's timer has to go with it, which the timer count of zero confirms. The pointer
  // must not be used after this line.
  static_cast<Container*>(pm.GetRoot())->Remove(ok);
  ticks.clear();
  AdvanceClock(500);
  EXPECT_TRUE(ticks.empty());
  EXPECT_EQ(TimerCount(), 0u);
  EXPECT_FALSE(pm.SetTimer(nullptr, 1, 10));

  // Window timers: WM_TIMER with the id; gone with the window.
  std::vector<uint64_t> ids;
  v->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t*) {
    if (code == WM_TIMER) ids.push_back(w);
    return false;
  };
  ASSERT_TRUE(v->SetTimer(542, 30));
  ASSERT_TRUE(v->SetTimer(1320, 50));
  // Timer 542 is due at 30, 60 and 90, timer 1320 at 50 and 100. Served in order of due time, that
  // gives 542, 1320, 542, 542, 1320.
  AdvanceClock(100);
  EXPECT_EQ(ids, (std::vector<uint64_t>{542, 1320, 542, 542, 1320}));
  v->DestroyWindow();
  EXPECT_EQ(TimerCount(), 0u);
}

TEST_F(WindowTest, ABusyLoopGetsOneTickNotTen) {
  auto v = Open("T.xml");
  int ticks = 0;
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    ticks += code == WM_TIMER;
    return false;
  };
  ASSERT_TRUE(v->SetTimer(1, 100));
  // Moves the clock without serving anything, so ten periods of 100 go by unserved. They collapse
  // into one tick at 1000, and the next is due at 1100: advancing 99 stops just short of it and 1
  // more reaches it.
  SkipClock(1000);  // the loop was busy for a second
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ticks, 1);
  AdvanceClock(99);
  EXPECT_EQ(ticks, 1);  // the next one is a period after the late tick
  AdvanceClock(1);
  EXPECT_EQ(ticks, 2);
}

TEST_F(WindowTest, RealClockTimerRunsInRunAndQuitEndsIt) {
  // Run waits by itself and nobody would advance a virtual clock meanwhile, so real time has to
  // drive the timer.
  UseVirtualClock(false);
  auto v = Open("T.xml");
  int ticks = 0;
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    // Quits on the third tick. A further tick served before the loop ended would raise the count
    // to 4 and fail the last check.
    if (code == WM_TIMER && ++ticks == 3) PostQuit(9);
    return false;
  };
  ASSERT_TRUE(v->SetTimer(1, 10));
  EXPECT_EQ(ui::Run(), 9);
  EXPECT_EQ(ticks, 3);
}

TEST_F(WindowTest, WorkerHandOverRunsInsideRunModal) {
  auto v = Open("T.xml");
  const WindowHandle h = v->GetHWND();
  std::atomic<bool> served_inside{false}, modal{false};
  // The worker's send blocks until this thread serves it. This thread does not serve messages
  // between starting the worker and entering RunModal, so the flag is already set when the handler
  // reads it, however early the worker sends.
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t* r) {
    if (code != WM_USER + 2) return false;
    served_inside = modal.load();
    *r = 1;
    return true;
  };
  std::atomic<int64_t> answer{0};
  std::atomic<bool> done{false};
  const platform::ThreadId ui = platform::CurrentThreadId();
  platform::ThreadId worker = platform::StartThread([&] {
    answer = platform::SendWindowMessage(h, WM_USER + 2, 0, 0);
    done = true;
    // Setting the flag alone does not wake a sleeping loop. The wake makes RunModal test its
    // condition again instead of sleeping on towards its limit.
    platform::WakeThread(ui);
  });
  modal = true;
  EXPECT_EQ(RunModal([&] { return done.load(); }, ScaledMs(10000)), ModalEnd::kDone);
  modal = false;
  EXPECT_TRUE(platform::WaitThread(worker, ScaledMs(10000)));
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(served_inside);
}

TEST_F(WindowTest, RunModalServesTimersAndNotificationsAndHandsAQuitOn) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  int ticks = 0;
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    ticks += code == WM_TIMER;
    return false;
  };
  bool notified = false;
  v->on_notify = [&](Notify& n) { notified |= n.type == "later"; };
  // RunModal waits in real time, so the timer needs the real clock to tick inside it.
  UseVirtualClock(false);
  ASSERT_TRUE(v->SetTimer(3, 5));
  pm.SendNotify(pm.FindControl("lbl"), "later", 0, 0, true);
  EXPECT_EQ(RunModal([&] { return ticks >= 2 && notified; }, ScaledMs(10000)), ModalEnd::kDone);
  v->KillTimer(3);
  // A nested loop may not swallow the quit. RunModal stops with kQuit and hands it on, so Run
  // still returns 4. Run then uses it up, which is why the last RunModal reaches its limit of 20
  // instead of seeing a quit.
  PostQuit(4);
  EXPECT_EQ(RunModal([] { return false; }, ScaledMs(10000)), ModalEnd::kQuit);
  EXPECT_EQ(ui::Run(), 4);  // the outer loop still gets it
  EXPECT_EQ(RunModal([] { return false; }, 20), ModalEnd::kTimeout);
}

TEST_F(WindowTest, SendMessageTimeoutToABlockedOwnerAndToAGoneHandle) {
  std::atomic<bool> release{false};
  std::atomic<WindowHandle> remote{0};
  platform::ThreadId owner = platform::StartThread([&] {
    InstallBackend(&DefaultHeadlessBackend());
    // The view lives wholly on the owner thread, which creates and destroys its window there. The
    // null log keeps that thread out of the strings the test thread uses.
    TestView blocked("T.xml", nullptr);
    remote = blocked.Create(0, "TestView", 0);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a hung UI thread
    blocked.DestroyWindow();
  });
  while (remote == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool answered = true;
  const auto start = std::chrono::steady_clock::now();
  // The result 0 is also what a window could answer, so the flag is what tells a timeout from a
  // reply.
  EXPECT_EQ(SendMessageTimeout(remote, WM_NULL, 0, 0, 100, &answered), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(answered);
  // Five milliseconds under the limit of 100 leave room for clock rounding, while still proving
  // that the call waited.
  EXPECT_GE(took, std::chrono::milliseconds(95));
  release = true;
  // The thread holds references to locals of this test, so it must have ended before they go out
  // of scope.
  ASSERT_TRUE(platform::WaitThread(owner, ScaledMs(10000)));

  auto v = Open("T.xml");
  const WindowHandle gone = v->GetHWND();
  EXPECT_EQ(SendMessageTimeout(gone, WM_NCHITTEST, 0, 0, 100, &answered), kHitClient);
  EXPECT_TRUE(answered);
  v->DestroyWindow();
  const auto start2 = std::chrono::steady_clock::now();
  // A handle without a window must fail at once. The limit of 5000 is set far above the 1000
  // checked below, so waiting it out would show.
  EXPECT_EQ(SendMessageTimeout(gone, WM_NCHITTEST, 0, 0, 5000, &answered), 0);
  EXPECT_FALSE(answered);
  EXPECT_LT(std::chrono::steady_clock::now() - start2, std::chrono::milliseconds(1000));
}

TEST_F(WindowTest, ActivationZOrderScreenAndCentring) {
  auto a = Open("T.xml");
  auto b = Open("T.xml");
  EXPECT_EQ(Window::GetActiveWindow(), b->GetHWND());
  EXPECT_EQ(Window::AllWindows().front(), b.get());
  a->MoveWindow(0, 0, 400, 300);
  b->MoveWindow(100, 100, 400, 300);
  // The windows cover 0, 0 to 400, 300 and 100, 100 to 500, 400. Point 150, 150 lies in both, so
  // the upper window answers; 50, 50 lies in the first alone. Activating a window also raises it,
  // which flips the answer for the shared point.
  EXPECT_EQ(Window::WindowAtPoint(150, 150), b.get());
  EXPECT_EQ(Window::WindowAtPoint(50, 50), a.get());
  a->Activate();
  EXPECT_EQ(Window::WindowAtPoint(150, 150), a.get());
  b->ShowWindow(ShowCommand::kHide);
  EXPECT_EQ(Window::GetActiveWindow(), a->GetHWND());
  a->ShowWindow(ShowCommand::kHide);
  EXPECT_EQ(Window::GetActiveWindow(), 0u);
  EXPECT_EQ(Window::WindowAtPoint(50, 50), nullptr);

  auto& records = DefaultHeadlessBackend().windows();
  EXPECT_EQ(GetScreenRect(), (Rect{0, 0, 1920, 1080}));
  records.SetWorkArea(platform::Rect{0, 0, 1920, 1040});
  records.SetCursorPos(33, 44);
  EXPECT_EQ(GetWorkArea(), (Rect{0, 0, 1920, 1040}));
  EXPECT_EQ(GetCursorPos().x, 33);
  EXPECT_EQ(GetCursorPos().y, 44);
  // Centring uses the work area, not the screen: (1920 - 400) / 2 is 760 and (1040 - 300) / 2 is
  // 370. The full height of 1080 would have given 390.
  a->CenterWindow();
  EXPECT_EQ(a->GetWindowRect(), (Rect{760, 370, 1160, 670}));
  // An owned window centres on its owner and goes with it.
  TestView owned("T.xml", &log);
  ASSERT_NE(owned.Create(a->GetHWND(), "TestView", 0), 0u);
  owned.MoveWindow(0, 0, 200, 100);
  a->ShowWindow(ShowCommand::kShow);
  // The owner's centre is 960, 520. Half of 200 by 100 taken off gives 860, 470 for the top left
  // corner.
  owned.CenterWindow();
  EXPECT_EQ(owned.GetWindowRect(), (Rect{860, 470, 1060, 570}));
  a->DestroyWindow();
  EXPECT_EQ(owned.GetHWND(), 0u);
}

TEST_F(WindowTest, AnotherProgramTakingTheKeyboardDeactivatesTheApplication) {
  auto a = Open("T.xml");
  ASSERT_EQ(Window::GetActiveWindow(), a->GetHWND());
  std::vector<std::string> seen;
  a->on_custom = [&](uint32_t code, uint64_t w, int64_t, int64_t*) {
    if (code == WM_NCACTIVATE) seen.push_back(w ? "ncactivate" : "ncinactive");
    if (code == WM_ACTIVATE) seen.push_back(w ? "activate" : "inactive");
    if (code == WM_ACTIVATEAPP) seen.push_back(w ? "app" : "no app");
    return false;
  };
  // Leaving reports the window first and the application last; coming back reports the application
  // first. Code that reacts to these messages may depend on that order.
  Window::DeactivateApplication();
  EXPECT_EQ(Window::GetActiveWindow(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"ncinactive", "inactive", "no app"}));
  Window::DeactivateApplication();  // nothing is active: nothing is sent
  EXPECT_EQ(seen.size(), 3u);
  seen.clear();
  a->Activate();
  EXPECT_EQ(seen, (std::vector<std::string>{"app", "ncactivate", "activate"}));
}

TEST_F(WindowTest, FocusNeededTabOrderAndHover) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  // A null control leaves the choice to the manager, which picks the first control in tab order
  // during the next layout update.
  pm.SetFocusNeeded(nullptr);
  pm.UpdateLayoutIfNeeded();
  EXPECT_EQ(pm.GetFocus(), pm.FindControl("btn_ok"));
  v->SendMessage(WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(pm.GetFocus(), pm.FindControl("btn_close"));
  // Going backwards, the first call moves from btn_close to btn_ok and the second passes the start
  // of the order.
  EXPECT_TRUE(pm.SetNextTabControl(false));
  EXPECT_TRUE(pm.SetNextTabControl(false));  // wraps to the last
  EXPECT_EQ(pm.GetFocus(), pm.FindControl("edt"));

  std::vector<std::string> events;
  struct Probe : Control {
    std::vector<std::string>* events = nullptr;
    void DoEvent(UIEvent& e) override {
      if (e.type == EventType::kMouseHover) events->push_back("hover");
      if (e.type == EventType::kMouseEnter) events->push_back("enter");
      if (e.type == EventType::kMouseLeave) events->push_back("leave");
    }
  };
  auto* probe = new Probe();
  probe->events = &events;
  probe->SetFixedHeight(50);
  // The root takes the probe over. The layout update after it is needed before the position is
  // read, because the probe has no place until then.
  static_cast<Container*>(pm.GetRoot())->Add(probe);
  pm.UpdateLayoutIfNeeded();
  const Rect r = probe->GetPos();
  v->SendMessage(WM_MOUSEMOVE, 0, MakeLParam(r.left + 1, r.top + 1));
  AdvanceClock(300);
  v->SendMessage(WM_MOUSEMOVE, 0, MakeLParam(r.left + 2, r.top + 1));  // moved: the wait starts again
  // 600 have passed since the pointer entered but just 300 since it last moved, so no hover yet.
  // The next 100 bring the rest to 400 and the hover arrives, so the wait is longer than 300 and
  // at most 400.
  AdvanceClock(300);
  EXPECT_EQ(events, (std::vector<std::string>{"enter"}));
  AdvanceClock(100);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "hover"}));
  AdvanceClock(1000);
  EXPECT_EQ(events.size(), 2u);  // once per rest
  v->SendMessage(WM_MOUSEMOVE, 0, MakeLParam(1, 1));
  EXPECT_EQ(events.back(), "leave");
}

TEST_F(WindowTest, AsyncNotificationIsDeliveredAfterTheMessageAndDroppedWhenItsSenderWentFirst) {
  auto v = Open("T.xml");
  PaintManager& pm = v->GetPaintManager();
  v->on_custom = [&](uint32_t code, uint64_t, int64_t, int64_t*) {
    if (code != WM_USER + 3) return false;
    // The last argument makes the notification asynchronous. Both are queued while the message is
    // being handled, and btn_close is removed before delivery, so its notification has to be
    // dropped instead of naming a sender that is gone.
    pm.SendNotify(pm.FindControl("lbl"), "later", 0, 0, true);
    pm.SendNotify(pm.FindControl("btn_close"), "dropped", 0, 0, true);
    static_cast<Container*>(pm.GetRoot())->Remove(pm.FindControl("btn_close"));
    v->Note("message ends");
    return true;
  };
  v->SendMessage(WM_USER + 3);
  EXPECT_LT(IndexOf("message ends"), IndexOf("later lbl"));
  EXPECT_EQ(Count("dropped btn_close"), 0u);
}

TEST(BackendChoice, ParsedOnceNeverFallsBack) {
  // A missing and an empty setting both mean the default. The spelling is matched exactly, so
  // "Headless" with a capital is invalid and is not quietly replaced by a default.
  EXPECT_EQ(ParseBackendChoice(nullptr), BackendChoice::kGtk);
  EXPECT_EQ(ParseBackendChoice(""), BackendChoice::kGtk);
  EXPECT_EQ(ParseBackendChoice("gtk"), BackendChoice::kGtk);
  EXPECT_EQ(ParseBackendChoice("headless"), BackendChoice::kHeadless);
  EXPECT_EQ(ParseBackendChoice("Headless"), BackendChoice::kInvalid);
  std::string error;
  EXPECT_FALSE(SelectBackend(BackendChoice::kGtk, &error));  // this program has no GTK backend
  EXPECT_NE(error.find("GTK"), std::string::npos);
  EXPECT_FALSE(SelectBackend(BackendChoice::kInvalid, &error));
  RegisterGtkBackend([](std::string* why) -> Backend* {
    *why = "no display (DISPLAY is not set)";
    return nullptr;
  });
  // The factory returned null, so the selection fails with the factory's own text passed through
  // unchanged. It does not turn to the headless backend, which has to be asked for by name.
  EXPECT_FALSE(SelectBackend(BackendChoice::kGtk, &error));
  EXPECT_EQ(error, "no display (DISPLAY is not set)");
  EXPECT_TRUE(SelectBackend(BackendChoice::kHeadless, &error));
  EXPECT_EQ(CurrentBackend().Name(), "headless");
}

TEST(BackendChoiceDeathTest, GtkWithoutDisplayExitsWithAClearMessage) {
  // This style runs the death test in a freshly started copy of the program, so threads from
  // earlier cases cannot upset it. The environment change happens in that child and does not reach
  // the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ORV_UI_BACKEND", "gtk", 1);
        InstallBackend(nullptr);
        CurrentBackend();
      },
      ::testing::ExitedWithCode(2), "cannot show windows: the GTK backend");
}

}  // namespace
}  // namespace platform::ui
