/*
 * Runs a Node script as a child process and talks to it over two pipes: commands go to its
 * standard input as JSON lines, and the lines it prints come back as events. A reader thread
 * parses each line, appends it to one list under the mutex and wakes the waiters, which scan that
 * list by index. Nothing is removed from the list, so a search can also find events that came
 * before the call. Ports are known once Start has succeeded. Stop ends the child before it joins
 * the reader, because the reader leaves its loop only at the end of the pipe or on a read error.
 */
#include "support/chat_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

extern char** environ;

namespace protocol_test {

// Text that does not parse gives a null value. In ReadLoop such a line still takes an index in the
// event list, but it has no "event" member, so a search for a named event passes over it.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  return value;
}

ChatServerProcess::~ChatServerProcess() { Stop(); }

bool ChatServerProcess::Start(std::chrono::milliseconds limit) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 on 0
  // and 1 stay open. If the child inherited the write end of its own input pipe, closing to_child_
  // would never give it end of input.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  const std::string script = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/chat-server/server.js";
  const std::string protos = std::string(ORV_SOURCE_DIR) + "/src/wire";
  std::vector<std::string> args = {ORV_NODE_EXECUTABLE, script, protos, "--max-seconds", "300"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // Sockets the test opened earlier must not stay open in the fixture.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. While it still held the write end of the output pipe,
  // read would not report the end after the child's exit, and the join in Stop would hang.
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
  if (rc != 0) {
    // With no pid, Stop skips the wait and just closes the two pipe ends.
    pid_ = -1;
    Stop();
    return false;
  }
  reader_ = std::thread([this] { ReadLoop(); });
  // On a time-out the child and the reader keep running until Stop or the destructor ends them.
  auto ready = WaitEvent(Named("ready"), limit);
  if (!ready) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  ports_ = (*ready)["ports"];
  return true;
}

void ChatServerProcess::ReadLoop() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      Json::Value event = ParseJson(pending.substr(start, nl - start));
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    // A read may end in the middle of a line. After {"a":1}, a newline and {"b" the first seven
    // characters are parsed, start becomes 8, and {"b" stays here for the next read to complete.
    pending.erase(0, start);
    cond_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Set under the mutex so that a waiter which has just checked it cannot miss the wake-up.
  // WaitEvent then gives up at once instead of using up its limit.
  eof_ = true;
  cond_.notify_all();
}

// May be called again: handles and pid are reset to -1, so a second call finds nothing to do and
// returns false.
bool ChatServerProcess::Stop() {
  bool clean = false;
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      // Polling without blocking is what lets the deadline work. After SIGKILL the blocking
      // waitpid collects the child, and the result stays false.
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        break;
      }
      if (done < 0) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();  // the pipe ends with the child
  // Closed after the join, because ReadLoop uses this descriptor without a lock.
  if (from_child_ >= 0) {
    close(from_child_);
    from_child_ = -1;
  }
  return clean;
}

// An unknown name, or a call before Start has succeeded, gives 0.
int ChatServerProcess::Port(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ports_[name].asInt();
}

Json::Value ChatServerProcess::Control(Json::Value command, std::chrono::milliseconds limit) {
  int id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each call takes its own id, so answers to commands sent from several threads cannot be mixed
    // up.
    id = next_id_++;
  }
  command["id"] = id;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string line = Json::writeString(writer, command) + "\n";
  if (to_child_ < 0) return Json::Value();
  size_t done = 0;
  // write may take part of the line: if 30 of 40 bytes go out, the next round sends the last 10.
  while (done < line.size()) {
    const ssize_t n = write(to_child_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Json::Value();
    done += static_cast<size_t>(n);
  }
  // The search starts at index 0, so an answer that arrived before this wait is found too. A
  // time-out or the child's exit gives a null value.
  auto answer = WaitEvent(
      [id](const Json::Value& e) {
        return e.isMember("id") && e["id"].asInt() == id &&
               (e["event"].asString() == "ok" || e["event"].asString() == "error");
      },
      limit);
  return answer ? *answer : Json::Value();
}

Json::Value ChatServerProcess::Control(const char* json, std::chrono::milliseconds limit) {
  return Control(ParseJson(json), limit);
}

// The matcher runs with the mutex held, so it must not call methods of this object that lock it.
// If *from is 2 and the match is at index 4, *from becomes 5, and the next call finds a later
// event; without a match *from is unchanged.
std::optional<Json::Value> ChatServerProcess::WaitEvent(const std::function<bool(const Json::Value&)>& match,
                                                        std::chrono::milliseconds limit, size_t* from) {
  size_t start = from ? *from : 0;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (size_t i = start; i < events_.size(); ++i) {
      if (match(events_[i])) {
        if (from) *from = i + 1;
        return events_[i];
      }
    }
    start = events_.size();
    // Checked after the scan, so events that came before the end of the pipe are still found.
    if (eof_) return std::nullopt;
    if (cond_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Events can arrive between the deadline and getting the mutex back, so the new ones are
      // scanned once more.
      for (size_t i = start; i < events_.size(); ++i)
        if (match(events_[i])) {
          if (from) *from = i + 1;
          return events_[i];
        }
      return std::nullopt;
    }
  }
}

std::vector<Json::Value> ChatServerProcess::Events(const std::function<bool(const Json::Value&)>& match) {
  // The fixture writes its events before it answers, but they come through
  // their own pipe: a client may hold the answer while the event is still on
  // its way. A control round trip reads everything written before it.
  (void)Control(R"({"op":"ping"})");
  // Taken after the round trip, since Control locks the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Json::Value> out;
  for (const Json::Value& e : events_)
    if (match(e)) out.push_back(e);
  return out;
}

size_t ChatServerProcess::EventCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

std::function<bool(const Json::Value&)> ChatServerProcess::Received(int cmdid) {
  // The number is captured by value because the matcher outlives this call.
  return [cmdid](const Json::Value& e) {
    return e["event"].asString() == "recv" && e["header"]["cmdid"].asInt() == cmdid;
  };
}

std::function<bool(const Json::Value&)> ChatServerProcess::Sent(int cmdid) {
  return [cmdid](const Json::Value& e) {
    return e["event"].asString() == "sent" && e["header"]["cmdid"].asInt() == cmdid;
  };
}

std::function<bool(const Json::Value&)> ChatServerProcess::Named(const std::string& event) {
  return [event](const Json::Value& e) { return e["event"].asString() == event; };
}

}  // namespace protocol_test
