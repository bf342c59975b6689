// The fixture of tests with real windows: the process's own Xvfb (started
// once, for every case of the binary), the GTK backend, the real clock, a
// skin folder of the test's own layouts, real input through XTest, and at the
// end the check that none of our windows or native widgets is left.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/loop.h"
#include "platform/ui/timers.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"

namespace platform::ui::testing {

struct GtkFixture : ::testing::Test {
  orv::testing::XvfbDisplay* display = nullptr;
  std::unique_ptr<orv::testing::XInput> input;
  std::filesystem::path skin;
  std::vector<std::string> log;
  std::vector<std::string> lines;  // toolkit log lines

  void SetUp() override {
    std::string error;
    display = orv::testing::XvfbDisplay::Shared(&error);
    ASSERT_NE(display, nullptr) << error;
    gtk::Register();
    ASSERT_TRUE(SelectBackend(BackendChoice::kGtk, &error)) << error;
    UseVirtualClock(false);
    SetLogSink([this](LogLevel, const std::string& l) { lines.push_back(l); });
    skin = std::filesystem::path(display->folder()) /
           ("skin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(skin);
    SetResourcePath(skin.string());
    input = std::make_unique<orv::testing::XInput>(display->display());
    ASSERT_TRUE(input->ok());
  }
  void TearDown() override {
    Settle(ScaledMs(2000));
    // Every window of the test is gone: none of ours may be left.
    EXPECT_EQ(gtk::LiveWindowCount(), 0u);
    EXPECT_EQ(gtk::LiveNativeWidgetCount(), 0u);
    SetLogSink(nullptr);
  }

  void Write(const std::string& name, const std::string& xml) { std::ofstream(skin / name) << xml; }
  // A PNG of one colour (components 0 to 1) in the skin folder.
  void WriteSolidPng(const std::string& name, int width, int height, double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, (skin / name).c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  }
  void WriteLayout(const std::string& name, const std::string& body, const std::string& size = "400,300") {
    Write(name, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"" + size +
                    "\" caption=\"0,0,0,30\">" + body + "</Window>");
  }
  std::unique_ptr<TestView> Open(const std::string& layout, int x = 100, int y = 100, uint32_t style = WindowStyle::kPopup) {
    auto v = std::make_unique<TestView>(layout, &log);
    EXPECT_NE(v->Create(0, "TestView", style, Rect{x, y, x, y}), 0u);
    v->ShowWindow(ShowCommand::kShow);
    // A window manager maps it in its own time: a generous bound for a loaded machine.
    EXPECT_TRUE(WaitFor([&] { return input->IsMapped(gtk::NativeXWindow(v->GetHWND())); }, 30000))
        << (display->HelpersAlive() ? "" : "a helper of the display has ended");
    return v;
  }
  size_t LinesWith(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  // Serves the UI thread until `cond` holds (checked after every event), at most limit_ms.
  bool WaitFor(const std::function<bool()>& cond, int limit_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(limit_ms));
    while (!cond()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      RunModal(cond, static_cast<int>(std::min<long long>(left, 50)));
    }
    return true;
  }
  // The X geometry of the window's top-level, read from the server.
  Rect XRect(Window& w) {
    Rect r;
    EXPECT_TRUE(input->Geometry(gtk::NativeXWindow(w.GetHWND()), &r));
    return r;
  }
  bool WaitXRect(Window& w, const Rect& want) {
    return WaitFor([&] {
      Rect r;
      return input->Geometry(gtk::NativeXWindow(w.GetHWND()), &r) && r == want;
    });
  }
  // A screenshot kept in the build tree for inspection.
  std::string Shot(Window& w, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(ORV_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    std::string error;
    EXPECT_TRUE(gtk::Screenshot(w.GetHWND(), path, &error)) << error;
    return path;
  }
};

}  // namespace platform::ui::testing
