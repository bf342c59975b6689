// The GTK backend through the automation socket: the test program with real
// windows on the test's own Xvfb, driven as whole-program tests drive the
// client: a screenshot of a window, and the trace's count of glyphs no font
// had in each drawn label.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/xvfb_display.h"
#include "ui_automation_client.h"

namespace {

namespace fs = std::filesystem;

int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

struct GtkSocketTest : ::testing::Test {
  fs::path dir;
  std::string sock, trace;
  ui_automation::AppProcess app;
  ui_automation::Client client;

  void SetUp() override {
    std::string error;
    ASSERT_NE(orv::testing::XvfbDisplay::Shared(&error), nullptr) << error;
    dir = fs::temp_directory_path() / ("orv-ug-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    // Fontconfig is built without frame pointers: the fast unwinder stops
    // inside it, so in the program's leak report at exit the suppressions of
    // its one-time caches (tests/support/lsan.supp) could not match.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":fast_unwind_on_malloc=0").c_str(), 1);
    sock = (dir / "ui.sock").string();
    trace = (dir / "trace.jsonl").string();
  }
  void TearDown() override {
    client.Disconnect();
    EXPECT_TRUE(app.Stop(Scaled(10000))) << "the program did not end cleanly";
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  Json::Value Call(const std::string& cmd, const std::string& args) {
    Json::Value v;
    EXPECT_TRUE(ui_automation::ParseLine(args, &v)) << args;
    return client.Call(cmd, v, Scaled(30000));
  }
};

TEST_F(GtkSocketTest, AScreenshotAndEachLabelsUnknownGlyphs) {
  // U+0378 is no character: no font has a glyph for it.
  std::ofstream(dir / "G.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window size=\"400,300\">"
                                  "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
                                  "<Label name=\"lbl_ok\" text=\"你好 ok\" height=\"30\"/>"
                                  "<Label name=\"lbl_missing\" text=\"a\xCD\xB8\xCD\xB8\" height=\"30\"/>"
                                  "<Label name=\"lbl_secret\" text=\"hush\" height=\"30\"/>"
                                  "</VerticalLayout></Window>";
  ASSERT_TRUE(app.Start({ORV_UI_GTK_APP_BIN, "--skin", dir.string(), "--layout", "G.xml"}, sock, trace, Scaled(30000)));
  ASSERT_TRUE(client.Connect(sock, Scaled(10000)));

  const std::string shot = (dir / "shot.png").string();
  const Json::Value answer = Call("screenshot", "{\"window\":\"G.xml\",\"file\":\"" + shot + "\"}");
  ASSERT_TRUE(answer["ok"].asBool()) << answer;
  EXPECT_EQ(answer["file"].asString(), shot);
  EXPECT_EQ(answer["width"].asInt(), 400) << answer;
  EXPECT_EQ(answer["height"].asInt(), 300) << answer;
  std::ifstream png(shot, std::ios::binary);
  std::string magic(8, '\0');
  png.read(&magic[0], 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(answer["bytes"].asUInt64(), fs::file_size(shot));

  struct Row {
    const char* request;
    const char* error;
  };
  const Row rows[] = {
      {"{\"window\":\"G.xml#1\",\"file\":\"x.png\"}", "no_window"},
      {"{\"window\":\"G.xml\",\"file\":\"\"}", "bad_request"},
      {"{\"window\":\"G.xml\",\"file\":\"/nonexistent-folder/x.png\"}", "not_available"},
      {"{\"window\":\"G.xml\"}", "bad_request"},
  };
  for (const Row& row : rows) {
    const Json::Value refused = Call("screenshot", row.request);
    EXPECT_EQ(refused["error"].asString(), row.error) << row.request << " -> " << refused;
  }

  // The frame the screenshot waited for is in the trace, label by label.
  Json::Value glyphs;
  ASSERT_TRUE(ui_automation::WaitForTrace(
      trace, [](const Json::Value& v) { return v["event"].asString() == "glyphs" && v["layout"].asString() == "G.xml"; },
      Scaled(10000), &glyphs));
  std::map<std::string, int> unknown;
  for (const Json::Value& label : glyphs["labels"]) unknown[label["text"].asString()] = label["unknown"].asInt();
  ASSERT_EQ(unknown.count("你好 ok"), 1u) << glyphs;
  EXPECT_EQ(unknown["你好 ok"], 0) << glyphs;
  ASSERT_EQ(unknown.count("a\xCD\xB8\xCD\xB8"), 1u) << glyphs;
  EXPECT_EQ(unknown["a\xCD\xB8\xCD\xB8"], 2) << glyphs;
  EXPECT_EQ(unknown.count("<masked>"), 1u) << glyphs;  // the view's secret label
  EXPECT_EQ(glyphs["unknown"].asInt(), 2);
  for (const Json::Value& line : ui_automation::ReadTrace(trace))
    EXPECT_EQ(ui_automation::Compact(line).find("hush"), std::string::npos) << ui_automation::Compact(line);
}

}  // namespace
