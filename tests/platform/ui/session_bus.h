// A dbus-daemon of the test's own (the GTK tray tests and the client's tray
// test): started as the session bus of this process and its children.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::ui::testing {

// Runs a dbus-daemon as a child process and makes it the session bus by setting
// DBUS_SESSION_BUS_ADDRESS. Start reads the daemon's output through a pipe until it has one whole
// line, the address. The destructor ends and reaps the child, also after a Start that got no
// address, but leaves the variable set.
class SessionBus {
 public:
  bool Start(const std::string& folder, std::string* error) {
    const std::string address_arg = "--address=unix:path=" + folder + "/bus";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address_arg.c_str(),
             "--print-address=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    // With its own write end open, the parent would see no end of file when the daemon exits
    // early, and would wait out the 20 second poll.
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
      char buf[512];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) {
      *error = "dbus-daemon gave no address";
      return false;
    }
    line.resize(line.find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    return true;
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace platform::ui::testing
