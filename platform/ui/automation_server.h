#pragma once
// The automation socket (ORV_UI_AUTOMATION): a Unix stream socket, mode 0600,
// in a folder that belongs to the user and that nobody else can write (the
// per-user runtime folder). A peer whose user id is not ours is closed at
// once. One JSON object a line each way (automation_commands.h), at most
// kMaxLineBytes a line; several clients may connect, each client's lines are
// handed over in the order they came.
//
// Threads: the socket's own thread accepts, reads and parses lines, answers
// malformed ones itself and posts the others to the UI thread; the UI thread
// runs them (inside whatever loop is serving its queue, modal ones included)
// and hands the answer back, never blocking on a client: a client whose
// unsent answers pass kMaxUnsentBytes is closed.
#include <cstddef>
#include <memory>
#include <string>

namespace platform::ui::automation {

inline constexpr size_t kMaxLineBytes = size_t{1} << 20;
inline constexpr size_t kMaxUnsentBytes = size_t{4} << 20;
// While the socket serves, a headless box or file dialog without a queued
// answer waits this long for one (its answer comes as a command, served
// inside the box's loop) before it takes its default.
inline constexpr int kBoxAnswerWaitMs = 5000;

class Server {
 public:
  // On the UI thread. Null, with one ERROR line logged, when the folder is
  // not the user's alone, something exists at the path, or the socket
  // cannot be made.
  static std::unique_ptr<Server> Start(const std::string& path);
  // On the UI thread: stops the socket's thread (bounded wait), closes the
  // clients and removes the socket file.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& path() const { return path_; }

  struct Shared;  // internal: what the socket's thread and the UI thread share

 private:
  Server() = default;

  std::string path_;
  std::shared_ptr<Shared> shared_;
  uint64_t window_ = 0;   // the message-only window the commands are posted to
  uint32_t thread_ = 0;   // the socket's thread
  unsigned long dev_ = 0, ino_ = 0;  // the socket file we made, removed only if still ours
};

// At start-up on the UI thread: opens the trace when ORV_UI_TRACE is set and
// serves the socket when ORV_UI_AUTOMATION is set (each logs one ERROR line
// when it cannot). Nothing when neither is set. Again: no effect.
void StartFromEnvironment();
// At shut-down on the UI thread: stops the socket and closes the trace.
void StopFromEnvironment();

}  // namespace platform::ui::automation
