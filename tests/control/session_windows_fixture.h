// The session windows' controllers in process: the test thread is the UI
// thread (headless backend, the build's skin, the recording page host), the
// per-user settings file is the test's own, closes run on the test's worker
// runner, and the closer does what the registry does (save the size, mark
// the session inactive, close the view) and records the order.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/delegate_manager.h"
#include "control/ov_session_wnd.h"
#include "control/ov_setting_manager.h"
#include "platform/ui/webview/recording_page_host.h"
#include "tests/control/small_windows_fixture.h"
#include "tests/control/temp_folder.h"
#include "view/cef_browser_ui.h"

namespace orv_test {

using control_test::ReadText;
using orv::winclient::ui::ctrl::COvSessionWnd;
using orv::winclient::ui::ctrl::COvSettingManager;
using platform::ui::webview::RecordingPageHost;
using platform::ui::webview::RecordingPageView;

// Open puts each window into the list that Find searches, which is how the closer gets from a
// session id back to a controller. The list also keeps the controllers alive until TearDown clears
// it.
struct SessionWindows : SmallWindows {
  std::string user_file;
  CDelegateManager workers;
  // Guards the closed list, since closes run on the worker runner and not on the test thread.
  std::mutex closed_mu;
  std::vector<std::pair<int64_t, int64_t>> closed;  // (session, ms since the start) in the closer's order
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<COvSessionWnd>> windows;

  void SetUp() override {
    SmallWindows::SetUp();
    ASSERT_TRUE(orv::winclient::ui::view::CefBrowserUI::Initialize());
    fs::create_directories(dir / "7");
    user_file = (dir / "7" / "setting.ini").string();
    (void)COvSettingManager::GetInstance().LoadUserSetting(platform::Utf8ToWide(user_file));
    // The tick belongs to the class, not to a window, so without the reset it would carry over
    // from an earlier test.
    COvSessionWnd::ResetStoredSizeTick();
    COvSessionWnd::SetWorkerRunner(&workers);
    // The closer captures this fixture and is stored statically, so TearDown has to take it out
    // again.
    COvSessionWnd::SetSessionCloser([this](int64_t id, int) {
      std::shared_ptr<COvSessionWnd> wnd = Find(id);
      if (wnd) {
        wnd->SaveWindowSize();
        wnd->SetSessionInactive();
        wnd->CloseView();
      }
      // The entry is added after CloseView returns, so its time marks the end of the close; an id
      // without a window is recorded too.
      std::lock_guard<std::mutex> lock(closed_mu);
      closed.emplace_back(id, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    });
  }
  void TearDown() override {
    // Order matters: views close first, then the workers drain until none is left, because a
    // pending close still uses the window list and the closer. Only then are the list, closer and
    // runner dropped.
    for (auto& w : windows) w->CloseView();
    EXPECT_TRUE(Until([&] { return workers.Shutdown(0) == 0; }, 20000));
    windows.clear();
    COvSessionWnd::SetSessionCloser(nullptr);
    COvSessionWnd::SetWorkerRunner(nullptr);
    (void)COvSettingManager::GetInstance().LoadUserSetting(L"");
    EXPECT_TRUE(pui::Settle(2000));
    SmallWindows::TearDown();
  }

  // Matches on the id alone and returns the first hit, so windows open together in one test need
  // different ids.
  std::shared_ptr<COvSessionWnd> Find(int64_t id) {
    for (auto& w : windows)
      if (w->GetSessionID() == id) return w;
    return nullptr;
  }
  // As the registry opens a window.
  template <typename T, typename... Args>
  std::shared_ptr<T> Open(int64_t id, Args... args) {
    auto wnd = std::make_shared<T>(args...);
    EXPECT_TRUE(wnd->CreateView(0));
    // The ids are set before the stored size is loaded, and the size is loaded before centring,
    // which depends on it.
    wnd->SetSessionID(id);
    wnd->SetCompanyID(1);
    wnd->LoadWindowSize();
    wnd->CenterWindow();
    wnd->ShowView(true);
    // Until this line Find does not know the window, so a close requested earlier would be
    // recorded without closing it.
    windows.push_back(wnd);
    EXPECT_TRUE(pui::Settle(2000));
    return wnd;
  }
  static RecordingPageView* PageOf(COvSessionWnd& wnd) {
    // The handle check skips pages whose parent window is already gone.
    for (RecordingPageView* p : RecordingPageHost::Views())
      if (pui::Window::FromHandle(p->parent) && p->parent == wnd.GetHWND()) return p;
    return nullptr;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  static void LoadPage(COvSessionWnd& wnd) {
    RecordingPageView* page = PageOf(wnd);
    ASSERT_NE(page, nullptr);
    page->InjectLoadEnd("file:///module-display.html");
    EXPECT_TRUE(Until([&] { return wnd.IsDisplayInitialised(); }));
  }
  // The boxes opened, in order.
  static std::vector<Json::Value> BoxUses() {
    std::vector<Json::Value> out;
    for (const Json::Value& use : pui::ServiceUses("box"))
      if (use["what"].asString() == "open") out.push_back(use);
    return out;
  }
  static std::vector<std::wstring> Boxes() {
    std::vector<std::wstring> out;
    for (const Json::Value& use : BoxUses()) out.push_back(platform::Utf8ToWide(use["text"].asString()));
    return out;
  }
  static int Fire(COvSessionWnd& wnd, const wchar_t* name, void* data = nullptr) {
    COvUIEvent event(name, data);
    return wnd.EventHandler(event);
  }
  std::string Setting(const std::string& key) {
    const std::string text = ReadText(user_file);
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t end = text.find_first_of("\r\n", at);
    // For "cx=640" at offset 0 the line ends at 6, and 6-0-2-1 leaves the three characters of 640.
    // Without a line end the length is huge and substr stops at the end of the text.
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
  }
  static void Resize(COvSessionWnd& wnd, int cx, int cy) {
    CXMLWnd* v = ViewOf(wnd.GetHWND());
    ASSERT_NE(v, nullptr);
    // The flags make the call ignore the position 0, 0 and the z-order, so only the size changes.
    ASSERT_TRUE(v->SetWindowPos(pui::ZOrder::kTop, 0, 0, cx, cy, pui::PosFlag::kNoMove | pui::PosFlag::kNoZOrder));
    pui::AdvanceClock(50);
  }
};

}  // namespace orv_test
