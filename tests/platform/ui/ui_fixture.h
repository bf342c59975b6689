// The fixture of window tests: the calling thread is the UI thread, with the
// headless backend, the virtual clock and a skin folder of the test's own
// layouts. TestView is a skin window that records what reaches it and lets
// a test hook each step.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/timers.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::testing {

// Time bounds of the tests, wider under the sanitizers.
inline int ScaledMs(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

class TestView : public SkinWindow {
 public:
  TestView(std::string layout, std::vector<std::string>* log) : layout_(std::move(layout)), log_(log) {}
  std::string GetWindowClassName() const override { return "TestView"; }
  std::string GetSkinFile() const override { return layout_; }

  std::function<bool(uint32_t, uint64_t, int64_t, int64_t*)> on_custom;
  std::function<bool(uint64_t)> on_syscommand;  // true: handled
  std::function<int64_t(uint64_t)> on_default_key;
  std::function<void(ui::Notify&)> on_notify;
  std::function<void()> on_init;
  bool delete_on_final = false;
  std::atomic<bool>* deleted = nullptr;

  void Note(const std::string& what) {
    if (log_) log_->push_back(what);
  }

 protected:
  int64_t HandleCustomMessage(uint32_t code, uint64_t w, int64_t l, bool& handled) override {
    int64_t r = 0;
    handled = on_custom && on_custom(code, w, l, &r);
    return r;
  }
  int64_t OnCreate(uint64_t w, int64_t l, bool& handled) override {
    Note("create");
    return SkinWindow::OnCreate(w, l, handled);
  }
  void InitWindow() override {
    Note("init");
    if (on_init) on_init();
  }
  int64_t OnClose(uint64_t, int64_t, bool& handled) override {
    Note("close");
    handled = false;
    return 0;
  }
  int64_t OnDestroy(uint64_t, int64_t, bool& handled) override {
    Note("destroy");
    handled = false;
    return 0;
  }
  int64_t OnSysCommand(uint64_t w, int64_t, bool& handled) override {
    Note("syscommand " + std::to_string(w));
    handled = on_syscommand && on_syscommand(w);
    return 0;
  }
  int64_t ResponseDefaultKeyEvent(uint64_t key) override {
    return on_default_key ? on_default_key(key) : SkinWindow::ResponseDefaultKeyEvent(key);
  }
  void Notify(ui::Notify& n) override {
    Note(n.type + " " + (n.sender ? n.sender->GetName() : std::string("-")));
    if (on_notify) on_notify(n);
    SkinWindow::Notify(n);
  }
  void OnFinalMessage(WindowHandle) override {
    Note("final");
    if (delete_on_final) {
      if (deleted) *deleted = true;
      delete this;
    }
  }

 private:
  std::string layout_;
  std::vector<std::string>* log_;
};

struct UiFixture : ::testing::Test {
  std::filesystem::path skin;
  std::vector<std::string> log;
  std::vector<std::string> lines;  // toolkit log lines

  void SetUp() override {
    InstallBackend(&DefaultHeadlessBackend());
    UseVirtualClock(true);
    SetLogSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
    skin = std::filesystem::temp_directory_path() /
           ("orv-ui-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(skin);
    SetResourcePath(skin.string());
  }
  void TearDown() override {
    SetLogSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(skin, ec);
  }
  void Write(const std::string& name, const std::string& xml) { std::ofstream(skin / name) << xml; }
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // A layout of one window with the given body, 400 x 300.
  void WriteLayout(const std::string& name, const std::string& body) {
    Write(name, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"400,300\" caption=\"0,0,0,30\">" +
                    body + "</Window>");
  }
  // A shown view of `layout`, owned by the test (the final message does not delete it).
  std::unique_ptr<TestView> Open(const std::string& layout, bool show = true) {
    auto v = std::make_unique<TestView>(layout, &log);
    EXPECT_NE(v->Create(0, "TestView", WindowStyle::kPopup), 0u);
    if (show) v->ShowWindow(ShowCommand::kShow);
    EXPECT_TRUE(Settle(ScaledMs(2000)));
    return v;
  }
};

}  // namespace platform::ui::testing
