// What the session-window registry's tests share: the binary's UI thread
// (a dispatcher loop with a headless main window that serves hand-overs, as
// the client's main view does), and a small session window of the tests' own
// that writes every call it gets, with the thread it came on, to a journal.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/session_wnd_controller.h"
#include "control/session_wnd_factory.h"
#include "facade/headless_main_window.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/threads/thread.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"

namespace session_wnd_test {

inline int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

// The UI thread of the binary: made before the first test, ended after the last.
class UiThread : public ::testing::Environment {
 public:
  static platform::ThreadId id() { return id_; }

  void SetUp() override {
    std::atomic<bool> ready{false};
    id_ = platform::StartThread([&ready] {
      platform::Dispatcher dispatcher;
      const platform::WindowHandle main = CreateHeadlessMainWindow();
      RecordMainWindow(main);
      ready = true;
      (void)dispatcher.Run();
      platform::DefaultHeadlessWindows().DestroyWindow(main);
    });
    ASSERT_NE(id_, 0u);
    while (!ready) (void)platform::WaitThread(id_, 1);
  }
  void TearDown() override {
    platform::PostQuitToThread(id_);
    EXPECT_TRUE(platform::WaitThread(id_, 30000));
  }

 private:
  static inline platform::ThreadId id_ = 0;
};

inline bool OnUi() { return platform::CurrentThreadId() == UiThread::id(); }

// Runs `fn` on the UI thread and waits for it; false when it could not run.
inline bool RunOnUi(std::function<void()> fn) {
  CUIRunableObject handover;
  return handover.RunOnUIThread(std::move(fn)) == 1;
}

// One call a test window got.
struct Call {
  Call(std::wstring w, std::string n, std::wstring t = L"", bool ui = false)
      : window(std::move(w)), name(std::move(n)), text(std::move(t)), on_ui(ui) {}
  std::wstring window;  // the window's name ("1_42": type and id it was made for)
  std::string name;
  std::wstring text;    // the call's main argument as text
  bool on_ui = false;
  bool operator==(const Call& o) const { return window == o.window && name == o.name && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << std::string(c.window.begin(), c.window.end()) << " " << c.name << "("
            << std::string(c.text.begin(), c.text.end()) << ")";
}

class Journal {
 public:
  void Add(Call call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::vector<Call> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Call> calls;
    calls.swap(calls_);
    return calls;
  }

 private:
  std::mutex mu_;
  std::vector<Call> calls_;
};

// The tests' session window: a journal line per call; `hook` (when set)
// runs inside each call after its line, for tests that call back from a window.
class TestSessionWnd : public orv::winclient::ui::ctrl::ISessionWndController {
 public:
  TestSessionWnd(std::wstring name, Journal* journal) : name_(std::move(name)), journal_(journal) {}
  ~TestSessionWnd() override { alive_ = 0; }

  std::function<void(const std::string& call)> hook;
  bool view_builds = true;

  bool CreateView(platform::WindowHandle parent) override {
    Note("CreateView", std::to_wstring(parent));
    has_view_ = view_builds;
    return view_builds;
  }
  void SetSessionID(int64_t id) override { Note("SetSessionID", std::to_wstring(id)); }
  void SetCompanyID(int64_t id) override { Note("SetCompanyID", std::to_wstring(id)); }
  void LoadWindowSize() override { Note("LoadWindowSize"); }
  void SaveWindowSize() override { Note("SaveWindowSize"); }
  void CenterWindow() override { Note("CenterWindow"); }
  void ShowView(bool show) override { Note("ShowView", show ? L"1" : L"0"); }
  void SetSessionInactive() override { Note("SetSessionInactive"); }
  void CloseView() override {
    has_view_ = false;
    Note("CloseView");
  }
  bool HasView() override { return has_view_; }
  void AddMessages(const std::vector<CSessionMessage>& messages, bool history) override {
    std::wstring text = history ? L"history" : L"new";
    for (const CSessionMessage& m : messages) text += L" " + m.marks.local_id;
    Note("AddMessages", text);
  }
  void UpdateImage(const std::wstring& id, const std::wstring& link, const std::wstring& text) override {
    Note("UpdateImage", id + L"|" + link + L"|" + text);
  }
  void UpdateMessageState(const CSessionMessage& m) override {
    Note("UpdateMessageState", m.marks.local_id + L"|" + std::to_wstring(m.marks.status) + L"|" +
                                   std::to_wstring(m.marks.msg_id));
  }
  void ModifyCardInfo(const CSessionMessage& m) override { Note("ModifyCardInfo", m.marks.local_id); }
  void RemoveMessage(const std::wstring& local_id) override { Note("RemoveMessage", local_id); }
  void UpdateFileTransferList(const std::vector<FileTransferListItem>& rows) override {
    std::wstring text;
    for (const FileTransferListItem& r : rows) text += (text.empty() ? L"" : L" ") + r.task_id;
    Note("UpdateFileTransferList", text);
  }
  void HideHistoryButton() override { Note("HideHistoryButton"); }
  void RestartWndInit() override { Note("RestartWndInit"); }
  void UpdatePeerStatus(const UserInfoItem& peer) override {
    Note("UpdatePeerStatus", std::to_wstring(peer.uid) + L"|" + peer.name);
  }
  void LoadPeerInfo(int mode) override { Note("LoadPeerInfo", std::to_wstring(mode)); }
  void LoadSessionInfo(int mode) override { Note("LoadSessionInfo", std::to_wstring(mode)); }

  // Nonzero while the object lives (read after a use that ASan would flag).
  int alive() const { return alive_; }

 private:
  void Note(const char* name, std::wstring text = L"") {
    journal_->Add(Call{name_, name, std::move(text), OnUi()});
    if (hook) hook(name);
  }

  const std::wstring name_;
  Journal* const journal_;
  bool has_view_ = false;
  volatile int alive_ = 1;
};

// A factory for one test: every kind makes a TestSessionWnd named after the
// session type and the order it was made in, kept as a weak reference.
class TestWindows {
 public:
  TestWindows() {
    using orv::winclient::ui::ctrl::SessionWndKind;
    for (SessionWndKind kind : {SessionWndKind::kOneToOne, SessionWndKind::kMultiPerson, SessionWndKind::kOther})
      factory.Register(kind, [this](int type) { return Make(type); });
  }

  std::shared_ptr<TestSessionWnd> Make(int type) {
    std::lock_guard<std::mutex> lock(mu_);
    auto window = std::make_shared<TestSessionWnd>(std::to_wstring(type) + L"#" + std::to_wstring(made_.size()),
                                                   &journal);
    if (prepare) prepare(*window);
    made_.push_back(window);
    return window;
  }
  size_t made() {
    std::lock_guard<std::mutex> lock(mu_);
    return made_.size();
  }
  std::weak_ptr<TestSessionWnd> at(size_t i) {
    std::lock_guard<std::mutex> lock(mu_);
    return i < made_.size() ? made_[i] : std::weak_ptr<TestSessionWnd>();
  }

  Journal journal;
  orv::winclient::ui::ctrl::SessionWndFactory factory;
  std::function<void(TestSessionWnd&)> prepare;  // runs on each new window

 private:
  std::mutex mu_;
  std::vector<std::weak_ptr<TestSessionWnd>> made_;
};

}  // namespace session_wnd_test
