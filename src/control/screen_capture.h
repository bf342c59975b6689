// CScreenCapture: one run at a time of the installation's screen-capture
// command (SCREEN_CAPTURE_COMMAND, "maim --select %s" by default). The
// command's words get a fresh output file in place of "%s" (or as the last
// argument); no shell is involved. The call blocks until the command ends,
// which is when the user has chosen or given up, or until Stop ends it
// through its pidfd.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/clipboard.h"

namespace platform {
class DocumentLaunch;
}

namespace orv::winclient::ui::ctrl {

class CScreenCapture {
 public:
  // How long a command asked to end may take before it is killed.
  static constexpr int kStopGraceMs = 2000;

  CScreenCapture() = default;
  ~CScreenCapture();
  CScreenCapture(const CScreenCapture&) = delete;
  CScreenCapture& operator=(const CScreenCapture&) = delete;

  // Runs `command` with an output file in `folder`: 1 with the picture in
  // *out when the command exited 0 and left a PNG that decodes; 0 for
  // anything else, also while another run is going on, after Stop, and when
  // the command's program is not installed (logged at INFO). The output
  // file is removed afterwards.
  int Run(const std::string& command, const std::string& folder, platform::ui::ClipboardImage* out);
  // Ends a running command and makes every later Run give 0 at once.
  void Stop();

 private:
  std::mutex mu_;
  platform::DocumentLaunch* running_ = nullptr;  // owned by the running Run
  bool busy_ = false;
  bool stopped_ = false;
};

}  // namespace orv::winclient::ui::ctrl
