// The test side of the automation socket and the trace: a client that
// connects to a client program's ORV_UI_AUTOMATION socket, sends commands and
// waits for their answers (by id, keeping answers to other ids for later),
// and a reader of its ORV_UI_TRACE file. Every wait is bounded. Whole-program
// tests and the orv-uictl tool use it.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui_automation {

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects, retrying until the socket answers or timeout_ms passes.
  bool Connect(const std::string& path, int timeout_ms = 10000);
  void Disconnect();
  bool connected() const { return fd_ >= 0; }

  // Writes one raw line (the newline is added); false when the peer is gone.
  bool SendLine(const std::string& line);
  // Sends {"id": <next>, "cmd": cmd, ...args}; the id, or -1 when it could not be sent.
  int64_t Send(const std::string& cmd, const Json::Value& args = Json::Value(Json::objectValue));
  // The answer with this id; false after timeout_ms or when the peer closed.
  bool Wait(int64_t id, Json::Value* answer, int timeout_ms = 20000);
  // Send and Wait; on failure an object with "ok": false and "error": "no_answer".
  Json::Value Call(const std::string& cmd, const Json::Value& args = Json::Value(Json::objectValue),
                   int timeout_ms = 20000);
  // The next line the peer sent, parsed or not; false after timeout_ms or at the end.
  bool ReadLine(std::string* line, int timeout_ms);
  // True when the peer closed the connection within timeout_ms (what was
  // still sent before is kept for ReadLine).
  bool WaitClosed(int timeout_ms);
  // True when the peer has closed within timeout_ms, found without reading
  // anything (a client that must not read, to test a slow reader).
  bool HungUp(int timeout_ms);

 private:
  // Reads what is there, waiting up to timeout_ms for the first bytes; false at the end.
  bool Fill(int timeout_ms);

  int fd_ = -1;
  int64_t next_id_ = 1;
  bool eof_ = false;
  std::string in_;
  std::map<int64_t, Json::Value> kept_;  // answers read while waiting for another id
};

// Parses one JSON line; false when it is not a JSON object.
bool ParseLine(const std::string& line, Json::Value* out);
// The compact one-line JSON text of a value.
std::string Compact(const Json::Value& value);

// Every complete line of the trace file so far (a line still being written is left out).
std::vector<Json::Value> ReadTrace(const std::string& path);
// Waits up to timeout_ms for a trace line that satisfies match.
bool WaitForTrace(const std::string& path, const std::function<bool(const Json::Value&)>& match,
                  int timeout_ms, Json::Value* found = nullptr);
// The same, among the lines after the first "mark" line of that text (a
// test's trace_mark before each step tells its lines from earlier ones).
bool WaitForTraceAfterMark(const std::string& path, const std::string& mark,
                           const std::function<bool(const Json::Value&)>& match, int timeout_ms,
                           Json::Value* found = nullptr);

// A client program as a child process with both variables set: its standard
// input is a pipe (closing it asks the program to end), its standard output
// is read for the first line ("ready").
class AppProcess {
 public:
  AppProcess() = default;
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Starts argv with ORV_UI_AUTOMATION=socket_path and ORV_UI_TRACE=trace_path
  // (an empty path leaves that variable out) and waits up to timeout_ms for
  // its first line of output.
  bool Start(const std::vector<std::string>& argv, const std::string& socket_path, const std::string& trace_path,
             int timeout_ms = 20000);
  // Closes its input and waits up to timeout_ms, then kills it. True when it exited with status 0.
  bool Stop(int timeout_ms = 10000);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
};

}  // namespace ui_automation
