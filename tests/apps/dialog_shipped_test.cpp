// The dialog layer of the programs users run: no environment variable answers
// a box for the user.
#include <cstdlib>

#include <gtest/gtest.h>

#include "install_tree.h"
#include "platform/dialog/dialog.h"

namespace {

TEST(ShippedDialogLayer, PresetAnswerIsIgnored) {
  InstallTree tree;
  // A "zenity" that records that it was shown and answers Cancel.
  tree.Write("bin/zenity", "#!/bin/sh\necho shown > \"$0.shown\"\nexit 1\n", 0755);
  ::setenv("PATH", (tree.Path("bin") + ":/usr/bin:/bin").c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("ORV_DIALOG_ANSWER", "ok", 1);

  ::unsetenv("DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::AskOkCancel("run the setup package?", "caption"));  // no display: Cancel
  EXPECT_NE(testing::internal::GetCapturedStderr().find("caption: run the setup package?"), std::string::npos);

  ::setenv("DISPLAY", ":99", 1);
  EXPECT_FALSE(platform::AskOkCancel("run the setup package?", "caption"));  // the user's answer
  EXPECT_TRUE(tree.Exists("bin/zenity.shown"));
}

}  // namespace
