// A fixture program the tests drive in lines over its standard streams (the
// Node fixtures under tests/fixtures/): started with its standard input and
// output on pipes and the rest inherited, read with a time limit, and ended
// by closing its standard input (the fixtures exit then), killed when it
// does not end within five seconds.
#pragma once

#include <string>
#include <vector>

namespace orvtest {

// Starts args[0] (looked up in PATH) with standard input from `stdin_fd`
// (/dev/null when negative) and standard output to `stdout_fd` (inherited
// when negative). The child's pid, or -1.
int SpawnWithStreams(std::vector<std::string> args, int stdin_fd, int stdout_fd);

// Waits up to `timeout_ms` for child `pid`; true, with its status, once it
// ended.
bool WaitChild(int pid, int timeout_ms, int* status);

class FixtureChild {
 public:
  FixtureChild();  // a fixture that died must fail the test, not end it: SIGPIPE is ignored
  ~FixtureChild() { Stop(); }
  FixtureChild(const FixtureChild&) = delete;
  FixtureChild& operator=(const FixtureChild&) = delete;

  // Starts the program; false when the pipes or the start failed.
  bool Start(std::vector<std::string> args);
  bool running() const { return pid_ > 0; }

  // Writes all of `text`; false when the child's input is gone.
  bool Write(const std::string& text);
  // The next line without its "\n", waiting up to `timeout_ms`; false when
  // none came in time or the child's output ended.
  bool ReadLine(std::string* line, int timeout_ms);
  // Closes the child's input and waits for it to end (killed after 5 s).
  void Stop();

 private:
  std::string pending_;
  int pid_ = -1, to_child_ = -1, from_child_ = -1;
};

}  // namespace orvtest
