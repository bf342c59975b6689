// Runs a program on a pseudo-terminal of its own, as a user at a terminal
// would: it is the session leader with the terminal as its controlling one,
// so Ctrl-C typed there becomes SIGINT and /dev/tty is that terminal. The
// test types into the terminal and reads what it shows (typed text echoed by
// the terminal while echo is on). Ends exactly the process it started.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace testing_support {

class PtyProcess {
 public:
  PtyProcess(const std::string& program, const std::vector<std::string>& args);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Types the text (a line end is "\r", as the Enter key sends).
  void Type(const std::string& text);
  // Reads until the screen shows `text` after what earlier waits consumed;
  // false after timeout_ms or at the end of output.
  bool WaitFor(const std::string& text, int timeout_ms);
  // Everything shown so far.
  const std::string& Screen() const { return screen_; }
  // The terminal's current settings, as the program left them.
  bool Settings(termios* out) const;
  bool WaitExit(int timeout_ms, int* code);

 private:
  bool ReadSome(int timeout_ms);

  int pid_ = -1;
  int master_ = -1;
  std::string slave_name_;
  std::string screen_;
  size_t cursor_ = 0;
};

}  // namespace testing_support
