// The tray icon of the GTK backend with real peers: a private dbus-daemon
// with a watcher in a second process (the item form), trayer on the Xvfb
// (the status-icon form), and calls from several threads at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <thread>

#include "platform/ui/gtk/gtk_tray.h"
#include "platform/ui/messages.h"
#include "platform/ui/tray.h"
#include "tests/platform/ui/gtk_fixture.h"
#include "tests/platform/ui/gtk_peer_process.h"
#include "tests/platform/ui/session_bus.h"

namespace platform::ui {
namespace {

using testing::GtkFixture;
using testing::PeerProcess;
using testing::SessionBus;
using testing::TestView;

constexpr uint32_t kTrayMessage = 0x1405;

struct TrayEvent {
  int64_t mouse = 0;
  Point cursor;
};

struct GtkTrayTest : GtkFixture {
  std::vector<TrayEvent> events;
  int taskbar_created = 0;

  void SetUp() override {
    GtkFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(display->StartWindowManager(&error)) << error;
    WriteLayout("Plain.xml", "<VerticalLayout bkcolor=\"#FFE0E0E0\"/>", "300,200");
    // A generous double-click time: the two presses of a test may be far apart on a loaded machine.
    g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 5000, nullptr);
    WriteSolidPng("tray.png", 48, 48, 0.2, 0.4, 0.8, 1);
  }

  std::unique_ptr<TestView> Owner() {
    auto v = Open("Plain.xml");
    v->on_custom = [this](uint32_t code, uint64_t, int64_t l, int64_t*) {
      if (code == kTrayMessage) {
        events.push_back(TrayEvent{l, GetCursorPos()});
        return true;
      }
      if (code == TaskbarCreatedMessage()) {
        ++taskbar_created;
        return true;
      }
      return false;
    };
    return v;
  }
  TrayIcon IconOf(TestView& v) {
    TrayIcon icon;
    icon.owner = v.GetHWND();
    icon.id = 1;
    icon.callback_message = kTrayMessage;
    icon.icon_file = (skin / "tray.png").string();
    icon.tooltip = L"ORV 托盘";
    return icon;
  }
  std::vector<int64_t> Mice() const {
    std::vector<int64_t> out;
    for (const TrayEvent& e : events) out.push_back(e.mouse);
    return out;
  }
  std::function<bool(const std::function<bool()>&)> Serving() {
    return [this](const std::function<bool()>& cond) { return WaitFor(cond, 30000); };
  }
};

TEST_F(GtkTrayTest, TheItemOnTheSessionBusAnswersActivateContextMenuAndAWatcherThatReturns) {
  SessionBus bus;
  std::string error;
  ASSERT_TRUE(bus.Start(display->folder(), &error)) << error;
  PeerProcess peer;
  ASSERT_EQ(peer.Ask("watcher", Serving()), "ok");
  auto v = Owner();
  const TrayIcon icon = IconOf(*v);
  ASSERT_TRUE(TrayAdd(icon));
  const std::string reg = peer.Ask("registered", Serving());
  ASSERT_EQ(reg.rfind("registered ", 0), 0u) << reg;
  const std::string service = reg.substr(11);
  EXPECT_EQ(service, gtk::TrayItemBusName(icon.owner, icon.id));
  EXPECT_EQ(gtk::TrayFormOf(icon.owner, icon.id), gtk::TrayForm::kStatusNotifierItem);
  EXPECT_EQ(peer.Ask("item " + service, Serving()), "item 32 ORV 托盘");

  // Two activations make a press and a double click; a third starts anew.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(peer.Ask("call " + service + " Activate 10 20", Serving()), "ok");
  ASSERT_TRUE(WaitFor([&] { return events.size() >= 4; }));
  EXPECT_EQ(Mice(), (std::vector<int64_t>{WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
  events.clear();
  ASSERT_EQ(peer.Ask("call " + service + " ContextMenu 300 400", Serving()), "ok");
  ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].mouse, WM_RBUTTONDOWN);
  EXPECT_EQ(events[0].cursor.x, 300);
  EXPECT_EQ(events[0].cursor.y, 400);

  // The watcher goes and comes again: the item registers anew, the windows hear of it.
  ASSERT_EQ(peer.Ask("unwatch", Serving()), "ok");
  ASSERT_EQ(peer.Ask("watcher", Serving()), "ok");
  EXPECT_EQ(peer.Ask("registered", Serving()), "registered " + service);
  EXPECT_TRUE(WaitFor([&] { return taskbar_created == 1; }));

  ASSERT_TRUE(TrayDelete(icon.owner, icon.id));
  EXPECT_TRUE(WaitFor([&] { return gtk::TrayFormOf(icon.owner, icon.id) == gtk::TrayForm::kNone; }));
  v->DestroyWindow();
}

TEST_F(GtkTrayTest, UnderTrayerTheStatusIconTakesPressesDoubleClicksAndHover) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no watcher anywhere
  std::string error;
  ASSERT_TRUE(display->StartTray(&error)) << error;
  auto v = Owner();
  const TrayIcon icon = IconOf(*v);
  ASSERT_TRUE(TrayAdd(icon));
  Rect r;
  ASSERT_TRUE(WaitFor([&] { return gtk::TrayStatusIconRect(icon.owner, icon.id, &r); }, 30000));
  EXPECT_EQ(gtk::TrayFormOf(icon.owner, icon.id), gtk::TrayForm::kStatusIcon);
  int cx = 0, cy = 0;
  // A right press shows that the icon is in place and takes input (the
  // tray may still be laying its icons out after the embedding).
  auto right = [&]() -> const TrayEvent* {
    for (const TrayEvent& e : events)
      if (e.mouse == WM_RBUTTONDOWN) return &e;
    return nullptr;
  };
  for (int i = 0; i < 30 && !right(); ++i) {
    ASSERT_TRUE(gtk::TrayStatusIconRect(icon.owner, icon.id, &r));
    cx = (r.left + r.right) / 2;
    cy = (r.top + r.bottom) / 2;
    input->Click(cx, cy, 3);
    WaitFor([&] { return right() != nullptr; }, 1000);
  }
  ASSERT_NE(right(), nullptr);
  EXPECT_EQ(right()->cursor.x, cx);
  EXPECT_EQ(right()->cursor.y, cy);
  events.clear();

  // (A late right press of a slow round above, or a hover, may come too: only left presses count here.)
  input->DoubleClick(cx, cy);
  auto lefts = [&] {
    std::vector<int64_t> out;
    for (int64_t m : Mice())
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) out.push_back(m);
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return lefts().size() >= 2; }, 30000)) << events.size();
  EXPECT_EQ(lefts(), (std::vector<int64_t>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
  events.clear();

  // Resting on the icon: GTK asks for its tooltip, which is the hover.
  input->MoveTo(cx, cy - 300);
  auto hovered = [&] {
    return std::any_of(events.begin(), events.end(), [](const TrayEvent& e) { return e.mouse == WM_MOUSEMOVE; });
  };
  for (int i = 0; i < 30 && !hovered(); ++i) {
    input->MoveTo(cx + i % 2, cy);
    WaitFor(hovered, 1000);
  }
  EXPECT_TRUE(hovered());

  ASSERT_TRUE(TrayDelete(icon.owner, icon.id));
  v->DestroyWindow();
}

TEST_F(GtkTrayTest, CallsFromFourThreadsAreAppliedInTheirOrderOnTheGtkThread) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no watcher and no tray: no icon, one log line
  auto v = Owner();
  const TrayIcon icon = IconOf(*v);
  ASSERT_TRUE(TrayAdd(icon));
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        TrayIcon changed = icon;
        changed.tooltip = std::to_wstring(t) + L"-" + std::to_wstring(i);
        EXPECT_TRUE(TrayModify(changed));
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(WaitFor([&] { return gtk::AppliedTrayChanges().size() >= 1 + kThreads * kEach; }));
  const auto applied = gtk::AppliedTrayChanges();
  std::vector<int> next(kThreads, 0);
  for (const auto& a : applied) {
    EXPECT_TRUE(a.on_gtk_thread);
    if (a.tooltip == icon.tooltip) continue;
    const int t = std::stoi(a.tooltip.substr(0, a.tooltip.find(L'-')));
    const int i = std::stoi(a.tooltip.substr(a.tooltip.find(L'-') + 1));
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  // What GTK was told last is what the tray holds.
  EXPECT_EQ(applied.back().tooltip, TrayIcons().at(0).tooltip);
  EXPECT_EQ(gtk::TrayFormOf(icon.owner, icon.id), gtk::TrayForm::kNone);
  EXPECT_EQ(LinesWith("the tray icon is not shown"), 1u);

  ASSERT_TRUE(TrayDelete(icon.owner, icon.id));
  v->DestroyWindow();
}

}  // namespace
}  // namespace platform::ui
