// The dialog layer: its preset answers, the fallback without a display, and
// the desktop's dialog program (here a stand-in script found in PATH).
#include <cstdlib>

#include <gtest/gtest.h>

#include "install_tree.h"
#include "platform/dialog/dialog.h"

namespace {

// Checks where the answer to a question box comes from by steering the process environment, then
// reading standard error or the record a stub script leaves. SetUp clears the variables that
// choose between the paths, and each test sets the ones it needs before calling the layer. PATH is
// not among those cleared, so a test that depends on it has to set it itself.
class DialogLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ORV_DIALOG_ANSWER");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
  }
  // A "zenity" that records its arguments, one per line, and exits with `code`.
  void InstallZenity(int code) {
    // The record lands beside the script as bin/zenity.args, and each run overwrites it, so it
    // holds the latest call only.
    tree_.Write("bin/zenity",
                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\nexit " +
                    std::to_string(code) + "\n",
                0755);
    ::setenv("PATH", (tree_.Path("bin") + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
  }
  InstallTree tree_;
};

TEST_F(DialogLayerTest, PresetAnswerIsGivenWithoutShowing) {
  InstallZenity(0);
  ::setenv("ORV_DIALOG_ANSWER", "ok", 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(platform::AskOkCancel("question?", "caption"));
  ::setenv("ORV_DIALOG_ANSWER", "cancel", 1);
  EXPECT_FALSE(platform::AskOkCancel("question?", "caption"));
  platform::ShowMessageBox("note", "caption");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("caption: question?\n"), std::string::npos);
  EXPECT_NE(err.find("caption: note\n"), std::string::npos);
  // DISPLAY and PATH both lead to the script here, so a missing record shows the preset answer
  // won.
  EXPECT_FALSE(tree_.Exists("bin/zenity.args"));
}

TEST_F(DialogLayerTest, WithoutDisplayOrProgramTheQuestionIsCancelled) {
  for (bool display : {false, true}) {
    SCOPED_TRACE(display ? "display without dialog program" : "no display");
    // With a display set, only the failed program lookup can lead to the fallback.
    if (display) {
      ::setenv("DISPLAY", ":99", 1);
      ::setenv("PATH", tree_.Path("empty").c_str(), 1);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::AskOkCancel("有新的升级安装包？", "提示"));
    platform::ShowMessageBox("找不到！", "错误");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("提示: 有新的升级安装包？"), std::string::npos) << err;
    EXPECT_NE(err.find("错误: 找不到！"), std::string::npos) << err;
  }
}

TEST_F(DialogLayerTest, DialogProgramGetsTheTextAsOneArgumentAndGivesTheAnswer) {
  // A shell would expand or split this text, so an unchanged record proves it arrived whole.
  const std::string text = "$(touch /tmp/x) \"quoted\" & <b>bold</b>";
  for (int code : {0, 1}) {
    InstallZenity(code);
    EXPECT_EQ(platform::AskOkCancel(text, "提示"), code == 0);
    EXPECT_EQ(tree_.Read("bin/zenity.args"),
              "--question\n--no-markup\n--title=提示\n--text=" + text +
                  "\n--ok-label=OK\n--cancel-label=Cancel\n");
  }
  // The script exiting with 1 is still installed; a message box returns no answer to check.
  platform::ShowMessageBox("找不到正确的启动程序！", "错误");
  EXPECT_EQ(tree_.Read("bin/zenity.args"), "--info\n--no-markup\n--title=错误\n--text=找不到正确的启动程序！\n");
}

}  // namespace
