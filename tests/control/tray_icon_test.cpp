/*
 * Tests the tray icon manager and its thread without waiting for real flash intervals.
 * VirtualPacer takes the place of the thread's sleep, so a test moves time on one sleep at a time
 * with Tick. RecordingHost stands in for the desktop and notes each change with the virtual time
 * at which it came, which lets the tests compare whole event lists. Pacer, host and log sink are
 * used from the tray thread and the test thread alike, so each guards its data with a mutex. Real
 * time only bounds the waits.
 */
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/ov_tray_icon_manager.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/ui/tray.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace orv::winclient::ui::ctrl;
using platform::ui::testing::ScaledMs;

// Virtual time for the tray thread: its sleep ends when the test moves time on.
class VirtualPacer : public TrayPacer {
 public:
  // Called on the tray thread. It announces the sleep, then blocks until a Tick brings now_ up to
  // wake_at_ or an interrupt comes. At time 500, Sleep(100) waits for 600.
  void Sleep(int ms) override {
    std::unique_lock<std::mutex> lock(mu_);
    wake_at_ = now_ + ms;
    asleep_ = true;
    ++sleeps_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return interrupted_ || now_ >= wake_at_; });
    asleep_ = false;
    cv_.notify_all();
  }
  // The flag is not reset, so the current sleep and any later one on this pacer return at once.
  // Virtual time stays where it is.
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
  }
  uint64_t Now() {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  int Sleeps() {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }
  bool WaitAsleep() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ScaledMs(10000)), [&] { return asleep_; });
  }
  // Ends the present sleep; with `again`, waits until the thread sleeps again.
  bool Tick(bool again = true) {
    if (!WaitAsleep()) return false;
    std::unique_lock<std::mutex> lock(mu_);
    // The woken thread needs mu_ before it can clear asleep_, so asleep_ alone could still
    // describe the old sleep. With one sleep counted, only a count of two proves that the thread
    // has worked and gone back to sleep.
    const int before = sleeps_;
    now_ = wake_at_;
    cv_.notify_all();
    // For a tick after which the thread is expected to sleep no more; waiting here would run into
    // the time-out.
    if (!again) return true;
    return cv_.wait_for(lock, std::chrono::milliseconds(ScaledMs(10000)), [&] { return asleep_ && sleeps_ > before; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t now_ = 0, wake_at_ = 0;
  bool asleep_ = false, interrupted_ = false;
  int sleeps_ = 0;
};

// The tray's host: what a desktop would show, with the virtual time of each change.
class RecordingHost : public platform::ui::TrayHost {
 public:
  explicit RecordingHost(VirtualPacer* pacer) : pacer_(pacer) {}
  void Show(const platform::ui::TrayIcon& icon) override {
    // An icon from a file is noted by its path, one from the resources by its number: "500
    // /x/head.png tip" or "0 #102 tip". The ending tells whether a tooltip was set.
    std::string picture = icon.icon_file.empty() ? "#" + std::to_string(icon.icon_number) : icon.icon_file;
    Add(std::to_string(pacer_->Now()) + " " + picture + (icon.tooltip.empty() ? "" : " tip"));
  }
  void Hide(platform::WindowHandle, uint32_t) override { Add(std::to_string(pacer_->Now()) + " hidden"); }
  // Moving the vector out leaves it empty, so each Take returns only what happened since the one
  // before.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::move(events_);
  }
  // Looks through what has not been taken yet, so an event that came before the call is found too.
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ScaledMs(10000)), [&] {
      for (const auto& e : events_)
        if (e == event) return true;
      return false;
    });
  }

 private:
  void Add(std::string e) {
    std::lock_guard<std::mutex> lock(mu_);
    // A repeat of the picture on show is no change a user sees.
    if (!events_.empty() && events_.back() == e) return;
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  VirtualPacer* pacer_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// Collects log messages of every severity for as long as it lives, since `send` does not look at
// the severity.
class InfoLines : public google::LogSink {
 public:
  InfoLines() { google::AddLogSink(this); }
  ~InfoLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(message, length);
  }
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    // The comparison adds 0 or 1, so a line counts once however often it contains the text.
    for (const auto& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The host keeps a pointer to the pacer, so `pacer` is declared first and destroyed last.
struct TrayTest : platform::ui::testing::UiFixture {
  VirtualPacer pacer;
  RecordingHost host{&pacer};
  std::unique_ptr<platform::ui::testing::TestView> owner;
  std::string head;  // a head image: a real icon file

  void SetUp() override {
    UiFixture::SetUp();
    platform::ui::InstallTrayHost(&host);
    WriteLayout("Owner.xml", "<VerticalLayout/>");
    owner = Open("Owner.xml", false);
    head = (skin / "head.png").string();
    // A copy in the test's own folder, because one test deletes the image and must not touch the
    // build's skin.
    std::filesystem::copy_file(std::string(ORV_BINARY_DIR) + "/skin/res/101.png", head);
  }
  void TearDown() override {
    // The host is a member of this fixture, so it is uninstalled before it goes away.
    platform::ui::InstallTrayHost(nullptr);
    owner.reset();
    UiFixture::TearDown();
  }
};

TEST_F(TrayTest, FlashingAlternatesEvery500MsAndStopsAtOnce) {
  COvTrayIconManager tray(&pacer);
  ASSERT_EQ(tray.Init(owner->GetHWND(), 102, std::wstring(200, L'公')), 1);
  const auto icons = platform::ui::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  // The 200 characters handed to Init come back cut to 127.
  EXPECT_EQ(icons[0].tooltip.size(), 127u);
  EXPECT_EQ(icons[0].callback_message, 0x1405u);
  EXPECT_EQ(host.Take(), std::vector<std::string>({"0 #102 tip"}));

  tray.SetTrayIconStyle(platform::Utf8ToWide(head));
  tray.FlashTrayIcon(500);
  // The thread goes to sleep only after it has dealt with the two requests, so the list read next
  // is complete.
  ASSERT_TRUE(pacer.WaitAsleep());
  // The head image is taken (and the logo shown, not flashing yet); then the "off" picture.
  EXPECT_EQ(host.Take(), std::vector<std::string>({"0 " + head + " tip", "0 #102 tip", "0 #0 tip"}));
  // Twenty ticks lead from 0 to 2000, so each sleep is 100 ms and the picture changes on every
  // fifth tick.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(pacer.Tick());
  EXPECT_EQ(host.Take(), std::vector<std::string>({"500 " + head + " tip", "1000 #0 tip", "1500 " + head + " tip",
                                                   "2000 #0 tip"}));

  // The same path again changes nothing, and requests while flashing do not
  // speed it up; a new logo shows at once.
  tray.SetTrayIconStyle(platform::Utf8ToWide(head));
  tray.SetTrayIconStyle(platform::Utf8ToWide(head));
  tray.SetTrayIconStyle(101);
  // From 2000 to 3000. The new logo appears at the first wake-up after the request, 2100, and the
  // flashing keeps its beat at 2500 and 3000.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pacer.Tick());
  EXPECT_EQ(host.Take(), std::vector<std::string>({"2100 #101 tip", "2500 " + head + " tip", "3000 #0 tip"}));

  // The head image gone: the "on" phase shows the logo.
  std::filesystem::remove(head);
  // Five ticks reach 3500, the next "on" phase.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pacer.Tick());
  EXPECT_EQ(host.Take(), std::vector<std::string>({"3500 #101 tip"}));

  tray.FlashTrayIcon(0);
  // Read before the last tick: with flashing off, that tick must end the sleep without starting
  // another. The logo then comes back at 3600.
  const int sleeps = pacer.Sleeps();
  ASSERT_TRUE(pacer.Tick(false));
  ASSERT_TRUE(host.WaitFor("3600 #101 tip"));
  // Real time, to give a thread that wrongly went on the chance to sleep again and raise the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pacer.Sleeps(), sleeps);  // no further tick
  EXPECT_EQ(host.Take(), std::vector<std::string>({"3600 #101 tip"}));
  EXPECT_EQ(tray.RemoveTrayIcon(), 1);
}

TEST_F(TrayTest, RecreateRemoveTwiceAndPostsAfterTheEnd) {
  InfoLines lines;
  COvTrayIconManager tray(&pacer);
  EXPECT_EQ(tray.RemoveTrayIcon(), 0);  // never added
  ASSERT_EQ(tray.Init(owner->GetHWND(), 102, L"Orvane"), 1);
  // A second Init on a tray that already has its icon is refused with 0.
  EXPECT_EQ(tray.Init(owner->GetHWND(), 101, L"again"), 0);
  tray.SetTrayIconStyle(101);
  // The style change is carried out on the tray thread, so the test waits for it; otherwise the
  // recreation could overtake it and the order below would vary.
  ASSERT_TRUE(host.WaitFor("0 #101 tip"));
  EXPECT_EQ(tray.RecreateTrayIcon(), 1);
  // The recreated icon keeps the picture set last, 101, but comes back without the tooltip.
  EXPECT_EQ(host.Take(), std::vector<std::string>({"0 #102 tip", "0 #101 tip", "0 hidden", "0 #101"}));

  // Noted now, because the check that the thread has ended comes after the removal.
  const platform::ThreadId thread = tray.TrayThreadId();
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(tray.RemoveTrayIcon(), 1);
  EXPECT_FALSE(platform::IsThreadAlive(thread));
  EXPECT_TRUE(platform::ui::TrayIcons().empty());
  EXPECT_EQ(tray.RemoveTrayIcon(), 0);
  // Two of the three removals answer 0, yet the failure is logged only once.
  EXPECT_EQ(lines.Count("CNotifyIcon::Delete Shell_NotifyIcon() returns fail error code:"), 1);

  // The thread has ended: the posted path cannot be delivered and is freed
  // (the leak checker of the sanitizer build would see it otherwise).
  tray.SetTrayIconStyle(L"/nowhere/head.png");
  tray.FlashTrayIcon(500);
  // One line for each of the two late requests.
  EXPECT_EQ(lines.Count("the tray thread is not running"), 2);
  EXPECT_EQ(host.Take(), std::vector<std::string>({"0 hidden"}));
}

// Four threads send 50 requests each, one kind per thread: flash, head image, logo, and an image
// that does not exist. The order in which they arrive is open, so the test checks no pictures,
// only that the tray thread keeps going and can be stopped.
TEST_F(TrayTest, RequestsFromManyThreadsWhileFlashing) {
  COvTrayIconManager tray(&pacer);
  ASSERT_EQ(tray.Init(owner->GetHWND(), 102, L"Orvane"), 1);
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&tray, t, this] {
      for (int i = 0; i < 50; ++i) {
        if (t == 0) tray.FlashTrayIcon(500);
        if (t == 1) tray.SetTrayIconStyle(platform::Utf8ToWide(head));
        if (t == 2) tray.SetTrayIconStyle(i % 2 ? 101 : 102);
        if (t == 3) tray.SetTrayIconStyle(platform::Utf8ToWide(head + ".missing"));
      }
    });
  }
  for (auto& p : posters) p.join();
  // No request turned the flashing off, so the thread must still be sleeping and waking in turn.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pacer.Tick());
  EXPECT_EQ(tray.RemoveTrayIcon(), 1);  // the sleeping thread ends at once
}

}  // namespace
