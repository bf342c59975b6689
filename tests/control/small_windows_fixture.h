// The fixture of the small windows' controllers in process: the test thread
// is the UI thread (headless backend, the build's skin) with one main panel
// controller recorded as the main window, so that hand-overs from other
// threads reach it; and a browser program that records the addresses it is
// given ($BROWSER).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "control/ov_main_wnd.h"
#include "facade/ui_thread_values.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/loop.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "view/skin_resource.h"
#include "view/xml_wnd.h"

namespace orv_test {

namespace fs = std::filesystem;
namespace pui = platform::ui;
using orv::winclient::ui::ctrl::COvMainWnd;
using orv::winclient::ui::view::CXMLWnd;

struct SmallWindows : pui::testing::UiFixture {
  fs::path dir;
  fs::path opened;  // the lines the recording browser got

  // One main panel for the process: the run-on-UI values are recorded once.
  static COvMainWnd& Main() {
    static COvMainWnd* main = [] {
      auto* m = new COvMainWnd();
      EXPECT_TRUE(m->Create());
      EXPECT_TRUE(RecordMainWindow(m->GetHWND()));
      return m;
    }();
    return *main;
  }

  void SetUp() override {
    UiFixture::SetUp();
    orv::winclient::ui::view::InitSkinResourceAt(std::string(ORV_BINARY_DIR) + "/skin");
    dir = skin.string() + "-files";
    fs::create_directories(dir);
    opened = dir / "opened";
    const fs::path browser = dir / "browser";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    setenv("BROWSER", browser.c_str(), 1);
    pui::ClearBoxAnswers();
    pui::ClearServiceUses();
    (void)Main();
  }
  void TearDown() override {
    unsetenv("BROWSER");
    std::error_code ec;
    fs::remove_all(dir, ec);
    UiFixture::TearDown();
  }

  // Serves the UI thread until `done` holds; false after 10 s (real time).
  static bool Until(const std::function<bool()>& done, int limit_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pui::testing::ScaledMs(limit_ms));
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!pui::RunPending()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static CXMLWnd* ViewOf(platform::WindowHandle h) { return dynamic_cast<CXMLWnd*>(pui::Window::FromHandle(h)); }
  static std::string Text(CXMLWnd* v, const char* name) {
    pui::Control* c = v ? v->Find(name) : nullptr;
    return c ? c->GetText() : "<none>";
  }
  std::string Opened() const {
    std::ifstream in(opened);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace orv_test
