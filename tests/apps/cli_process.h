// Runs orvane-cli as a child process with its own home folder: commands on
// its standard input, JSON lines read from its standard output, an optional
// extra descriptor (3) carrying a password. Ends exactly the process it started.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace testing_support {

class CliProcess {
 public:
  // `password`, when given, is readable on the child's descriptor 3, and
  // `second_secret` on descriptor 4 (each one line); `env` entries
  // ("NAME=VALUE") are set in the child's environment over ours; with
  // `stderr_path` the child's standard error goes to that file (0600).
  CliProcess(const std::string& program, const std::vector<std::string>& args, const std::string* password = nullptr,
             const std::string* second_secret = nullptr, const std::vector<std::string>& env = {},
             const std::string& stderr_path = "");
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The child's process id (-1 when it did not start), for reading its /proc entry.
  int pid() const { return pid_; }
  void Send(const std::string& line);
  void CloseInput();
  // The next output line as JSON; false on time-out or end of output.
  bool ReadJson(Json::Value& out, int timeout_ms);
  // Reads lines until one matches event (and command, when given).
  bool ReadUntil(Json::Value& out, const std::string& event, const std::string& command, int timeout_ms);
  // Every line read so far, as text.
  const std::string& Transcript() const { return transcript_; }
  // Sends `signal` to the process this object started.
  void Signal(int signal);
  // Waits for the exit; true with the exit code when it ended in time.
  bool WaitExit(int timeout_ms, int* code);

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string transcript_;
};

// The bytes of every regular file below `folder`, one after the other (for
// searches of a home's logs and databases).
std::string ReadAllFiles(const std::string& folder);

}  // namespace testing_support
