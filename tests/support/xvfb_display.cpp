#include "tests/support/xvfb_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/sanitizer_options.h"

namespace orv::testing {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// Ends a child: TERM, then KILL when it has not gone within the limit.
void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a reaping poll, bounded
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

XvfbDisplay::~XvfbDisplay() { Stop(); }

XvfbDisplay* XvfbDisplay::Shared(std::string* error) {
  static std::unique_ptr<XvfbDisplay> shared;
  static std::string why;
  if (!shared) {
    auto d = std::make_unique<XvfbDisplay>();
    if (!d->Start(&why)) {
      if (error) *error = why;
      return nullptr;
    }
    shared = std::move(d);
  }
  return shared.get();
}

pid_t XvfbDisplay::Spawn(const std::vector<std::string>& argv, int keep_fd) {
  // Everything the child needs is made before the fork: a test process has
  // threads (GTK's, the sanitizers'), and one of them may hold the allocator's
  // lock at the fork, so the child must not allocate before it execs.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const bool quiet = !std::getenv("ORV_GUI_VERBOSE");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: dies with the test, keeps only what it needs.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep_fd) close(fd);
  if (quiet) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
  }
  execvp(args[0], args.data());
  _exit(127);
}

bool XvfbDisplay::Start(std::string* error) {
  if (xvfb_) return true;
  char tmpl[] = "/tmp/orv-xvfb-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *error = "no temporary folder";
    return false;
  }
  folder_ = tmpl;
  const std::string runtime = folder_ + "/run";
  mkdir(runtime.c_str(), 0700);
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "no pipe";
    return false;
  }
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 "-noreset"},
                fds[1]);
  close(fds[1]);
  // Xvfb writes its display number once it takes connections.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int rc = poll(&p, 1, MsLeft(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    *error = "Xvfb did not start (is it installed?)";
    Stop();
    return false;
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("HOME", folder_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return true;
}

bool XvfbDisplay::WaitRootProperty(const char* atom_name, int limit_ms) {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, PropertyChangeMask);
  const Atom atom = XInternAtom(d, atom_name, False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool found = false;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, atom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        type != None) {
      found = true;
    }
    if (data) XFree(data);
    if (found || MsLeft(deadline) == 0) break;
    // Wait for the next property change on the root window.
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, std::min(MsLeft(deadline), 200));
  }
  XCloseDisplay(d);
  return found;
}

bool XvfbDisplay::StartWindowManager(std::string* error) {
  const std::string rc = std::string(ORV_SUPPORT_DIR) + "/openbox-rc.xml";
  const pid_t pid = Spawn({"openbox", "--config-file", rc, "--sm-disable"});
  helpers_.push_back(pid);
  // Under the sanitizers, with every windowed test of the run starting its
  // own server and window manager at once, openbox can take longer.
  const int limit_ms = std::getenv("ORV_SANITIZED") ? 60000 : 20000;
  if (!WaitRootProperty("_NET_SUPPORTING_WM_CHECK", limit_ms)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      helpers_.back() = 0;  // reaped: nothing to end later
      *error = "openbox ended at start (status " + std::to_string(status) + "; is it installed?)";
    } else {
      *error = "openbox runs but set no window-manager mark within " + std::to_string(limit_ms) + " ms";
    }
    return false;
  }
  // The mark comes before openbox serves map requests: a probe window that
  // gets mapped shows it does (a request it took while starting is asked again).
  if (!ProbeWindowManager(limit_ms)) {
    *error = "openbox does not map windows";
    return false;
  }
  return true;
}

bool XvfbDisplay::ProbeWindowManager(int limit_ms) {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(d, probe, StructureNotifyMask);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool mapped = false;
  while (!mapped && MsLeft(deadline) > 0) {
    XMapWindow(d, probe);
    XSync(d, False);
    const auto step = Clock::now() + std::chrono::milliseconds(500);
    while (!mapped && MsLeft(step) > 0) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.window == probe) mapped = true;
      }
      if (mapped) break;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, MsLeft(step));
    }
  }
  XDestroyWindow(d, probe);
  XCloseDisplay(d);
  return mapped;
}

bool XvfbDisplay::StartTray(std::string* error) {
  helpers_.push_back(Spawn({"trayer", "--edge", "bottom", "--height", "32", "--SetDockType", "true",
                            "--SetPartialStrut", "true", "--expand", "true", "--widthtype", "percent", "--width",
                            "100"}));
  // An XEmbed tray owns the selection _NET_SYSTEM_TRAY_S0.
  if (!WaitSelectionOwner("_NET_SYSTEM_TRAY_S0", 20000)) {
    *error = "trayer did not start";
    return false;
  }
  return true;
}

bool XvfbDisplay::StartCompositor(std::string* error) {
  helpers_.push_back(Spawn({"xcompmgr"}));
  // A compositor owns the selection _NET_WM_CM_S0.
  if (!WaitSelectionOwner("_NET_WM_CM_S0", 20000)) {
    *error = "xcompmgr did not start";
    return false;
  }
  return true;
}

bool XvfbDisplay::WaitSelectionOwner(const char* selection, int limit_ms) {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const Atom sel = XInternAtom(d, selection, False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool owned = false;
  while (!(owned = XGetSelectionOwner(d, sel) != None) && MsLeft(deadline) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no event tells of a new selection owner
  XCloseDisplay(d);
  return owned;
}

bool XvfbDisplay::HelpersAlive() {
  for (pid_t pid : helpers_)
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
  return true;
}

void XvfbDisplay::Stop() {
  for (auto it = helpers_.rbegin(); it != helpers_.rend(); ++it) EndChild(*it);
  helpers_.clear();
  EndChild(xvfb_);
  xvfb_ = 0;
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
}

}  // namespace orv::testing

// Leak stacks of the libraries under GTK (fontconfig, pango) are unwound
// fully in the gui tests (every one of them starts an XvfbDisplay, so this
// file is linked), so that lsan.supp can name those libraries' own cache
// functions instead of whole libraries. The environment's options still apply.
extern "C" const char* __asan_default_options() { return ORV_ASAN_DEFAULT_OPTIONS ":fast_unwind_on_malloc=0"; }
