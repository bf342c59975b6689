// The chat-server fixture (tests/fixtures/chat-server) as a child process:
// started on construction with Start, driven by JSON lines, stopped by closing
// its input. Every wait is bounded. Events are kept in arrival order.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

namespace protocol_test {

using namespace std::chrono_literals;

class ChatServerProcess {
 public:
  ChatServerProcess() = default;
  ~ChatServerProcess();
  ChatServerProcess(const ChatServerProcess&) = delete;
  ChatServerProcess& operator=(const ChatServerProcess&) = delete;

  // Spawns node and waits for the ready line. False on failure or time-out.
  bool Start(std::chrono::milliseconds limit = 30s);
  // Closes the fixture's input and waits for it to exit, killing it after
  // 5 s. True when it exited by itself with status 0.
  bool Stop();

  int Port(const std::string& name) const;  // "chat", "serverlist", "upgrade"
  std::string ChatPort() const { return std::to_string(Port("chat")); }

  // Sends a control command and waits for its answer ("ok" or "error").
  Json::Value Control(Json::Value command, std::chrono::milliseconds limit = 15s);
  // A JSON text as command (for brevity in tests).
  Json::Value Control(const char* json, std::chrono::milliseconds limit = 15s);

  // The first event at index >= *from that satisfies `match`; *from moves past it.
  std::optional<Json::Value> WaitEvent(const std::function<bool(const Json::Value&)>& match,
                                       std::chrono::milliseconds limit, size_t* from = nullptr);
  // Every event so far that satisfies `match`, after a `ping` round trip:
  // the fixture's events may trail what the client saw on the socket, and
  // the round trip brings in every event the fixture wrote before it.
  std::vector<Json::Value> Events(const std::function<bool(const Json::Value&)>& match);
  size_t EventCount() const;

  // Matchers.
  static std::function<bool(const Json::Value&)> Received(int cmdid);
  static std::function<bool(const Json::Value&)> Sent(int cmdid);
  static std::function<bool(const Json::Value&)> Named(const std::string& event);

 private:
  void ReadLoop();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Json::Value> events_;
  bool eof_ = false;
  Json::Value ports_;
  int next_id_ = 1;
};

// Parses a JSON text (test literals).
Json::Value ParseJson(const std::string& text);

}  // namespace protocol_test
