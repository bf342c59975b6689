#pragma once
// A virtual X display of the test's own: Xvfb on a free display number
// (1920 x 1080 x 24, no TCP), and on request openbox with the tests' rc.xml
// (only Alt+F4 -> Close), trayer (it reserves the bottom of the screen, so
// only tray tests start it) and xcompmgr (compositing). Every child dies with
// the test (parent-death signal) and every wait is bounded.
//
// Starting it sets DISPLAY, NO_AT_BRIDGE=1, GDK_BACKEND=x11,
// LIBGL_ALWAYS_SOFTWARE=1, GSETTINGS_BACKEND=memory and a private HOME and
// XDG_RUNTIME_DIR in a temporary folder of its own.
#include <sys/types.h>

#include <string>
#include <vector>

namespace orv::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay();  // stops every child and removes the folder
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The process's one display, started on first use (false and *error when it cannot start).
  static XvfbDisplay* Shared(std::string* error);

  bool Start(std::string* error);
  bool StartWindowManager(std::string* error);
  bool StartTray(std::string* error);
  bool StartCompositor(std::string* error);
  void Stop();
  // Whether every helper started (openbox, trayer, xcompmgr) still runs.
  bool HelpersAlive();

  const std::string& display() const { return display_; }  // ":N"
  const std::string& folder() const { return folder_; }

 private:
  pid_t Spawn(const std::vector<std::string>& argv, int keep_fd = -1);
  // Waits until the root window has the property (a window manager's mark).
  bool WaitRootProperty(const char* atom, int limit_ms);
  // Waits until a client owns the selection (a tray's, a compositor's).
  bool WaitSelectionOwner(const char* selection, int limit_ms);
  // Maps a probe window until the window manager has mapped it.
  bool ProbeWindowManager(int limit_ms);

  std::string display_, folder_;
  pid_t xvfb_ = 0;
  std::vector<pid_t> helpers_;
};

}  // namespace orv::testing
