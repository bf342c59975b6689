/*
 * Talks newline-framed JSON over a Unix stream socket, reads trace files with the same line
 * parser, and runs a program as a child process. Socket bytes gather in one buffer, are cut into
 * lines, parsed and matched by id, while answers to other ids wait in a map. Timeouts become
 * steady-clock deadlines, so several partial reads share one time budget.
 */
#include "ui_automation_client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace ui_automation {
namespace {

using Steady = std::chrono::steady_clock;

// Clamped at 0, because poll takes a negative timeout as "wait for ever".
int MsLeft(Steady::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

bool ParseLine(const std::string& line, Json::Value* out) {
  Json::CharReaderBuilder b;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  // The object check lets callers index the value by key; jsoncpp rejects that on arrays and plain
  // values.
  return reader->parse(line.data(), line.data() + line.size(), out, &errors) && out->isObject();
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder b;
  // No indentation means no line breaks, which the framing needs: one value is one line.
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, value);
}

Client::~Client() { Disconnect(); }

bool Client::Connect(const std::string& path, int timeout_ms) {
  Disconnect();
  sockaddr_un addr{};
  // The terminating null must fit too, hence >= and the size() + 1 in the copy.
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Each try takes a new socket, since the state of one whose connect failed is unspecified.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = fd;
      // Leftovers of an earlier connection must not answer for this one. next_id_ is not reset, so
      // ids stay unique over reconnects.
      eof_ = false;
      in_.clear();
      kept_.clear();
      return true;
    }
    ::close(fd);
    if (MsLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the program is still starting
  }
}

void Client::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Client::SendLine(const std::string& line) {
  if (fd_ < 0) return false;
  const std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
    // vanished peer into an error return instead of a SIGPIPE that would end the test.
    const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t Client::Send(const std::string& cmd, const Json::Value& args) {
  // Arguments that are not an object are dropped. "id" and "cmd" are set afterwards, so they win
  // over arguments of the same name.
  Json::Value request = args.isObject() ? args : Json::Value(Json::objectValue);
  const int64_t id = next_id_++;
  request["id"] = Json::Int64(id);
  request["cmd"] = cmd;
  return SendLine(Compact(request)) ? id : -1;
}

bool Client::Fill(int timeout_ms) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, timeout_ms); while (rc < 0 && errno == EINTR);
  // A timeout also returns true, so true does not promise new bytes: callers loop and check their
  // own deadline.
  if (rc <= 0) return rc == 0;  // nothing yet: not the end
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  in_.append(buf, static_cast<size_t>(n));
  return true;
}

bool Client::ReadLine(std::string* line, int timeout_ms) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The buffer is searched before the clock is read, so a line already received is returned even
    // with timeout 0 or after the peer closed. With "a\nb" buffered, "a" is returned and "b" stays
    // until its newline comes.
    const size_t nl = in_.find('\n');
    if (nl != std::string::npos) {
      *line = in_.substr(0, nl);
      in_.erase(0, nl + 1);
      return true;
    }
    const int left = MsLeft(deadline);
    if (left == 0 || !Fill(left)) return false;
  }
}

bool Client::Wait(int64_t id, Json::Value* answer, int timeout_ms) {
  if (auto it = kept_.find(id); it != kept_.end()) {
    *answer = std::move(it->second);
    kept_.erase(it);
    return true;
  }
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  while (ReadLine(&line, MsLeft(deadline))) {
    Json::Value v;
    // A line that is not a JSON object is dropped here; only ReadLine hands such a line out.
    if (!ParseLine(line, &v)) continue;
    if (v["id"].isIntegral() && v["id"].asInt64() == id) {
      *answer = std::move(v);
      return true;
    }
    // Ids start at 1, so 0 is free for messages without an integer id. A later message under the
    // same key replaces the earlier one.
    kept_[v["id"].isIntegral() ? v["id"].asInt64() : 0] = std::move(v);
  }
  return false;
}

Json::Value Client::Call(const std::string& cmd, const Json::Value& args, int timeout_ms) {
  Json::Value answer;
  const int64_t id = Send(cmd, args);
  // An answer that comes after the timeout is not lost: a later Wait for another id reads it and
  // puts it in kept_.
  if (id < 0 || !Wait(id, &answer, timeout_ms)) {
    answer = Json::Value(Json::objectValue);
    answer["ok"] = false;
    answer["error"] = "no_answer";
  }
  return answer;
}

bool Client::WaitClosed(int timeout_ms) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  while (!eof_) {
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    // Fill returns false at the end of the stream but also when poll fails or there is no
    // connection; eof_ tells the first case from the others.
    if (!Fill(left)) return eof_;
  }
  return true;
}

bool Client::HungUp(int timeout_ms) {
  if (fd_ < 0) return false;
  // POLLIN is left out so that unread data does not wake the poll. POLLHUP and POLLERR are
  // reported without being asked for.
  pollfd p{fd_, POLLRDHUP, 0};
  int rc;
  do rc = ::poll(&p, 1, timeout_ms); while (rc < 0 && errno == EINTR);
  return rc > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

std::vector<Json::Value> ReadTrace(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<Json::Value> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    Json::Value v;
    if (ParseLine(text.substr(start, nl - start), &v)) lines.push_back(std::move(v));
    start = nl + 1;
  }
  return lines;
}

bool WaitForTraceAfterMark(const std::string& path, const std::string& mark,
                           const std::function<bool(const Json::Value&)>& match, int timeout_ms, Json::Value* found) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool after = mark.empty();
    // The whole file is read again each round, so match may see the same line many times and
    // should not count its calls. The mark line itself is never passed to it.
    for (const Json::Value& v : ReadTrace(path)) {
      if (!after) {
        after = v["event"].asString() == "mark" && v["text"].asString() == mark;
      } else if (match(v)) {
        if (found) *found = v;
        return true;
      }
    }
    // Checked after the scan, so even a timeout of 0 looks through the file once.
    if (MsLeft(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForTrace(const std::string& path, const std::function<bool(const Json::Value&)>& match, int timeout_ms,
                  Json::Value* found) {
  return WaitForTraceAfterMark(path, "", match, timeout_ms, found);
}

AppProcess::~AppProcess() { Stop(); }

bool AppProcess::Start(const std::vector<std::string>& argv, const std::string& socket_path,
                       const std::string& trace_path, int timeout_ms) {
  if (argv.empty() || pid_ > 0) return false;
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the program. If it held the write end of its
  // own input, closing ours would never give it an end of file. The copies dup2 makes do not carry
  // the flag.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return false;
  }
  // Everything the child needs is made before fork: after it only exec-safe calls.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited values are removed, so there are no duplicates and an empty path really leaves the
    // variable unset.
    if (entry.rfind("ORV_UI_AUTOMATION=", 0) == 0 || entry.rfind("ORV_UI_TRACE=", 0) == 0) continue;
    env_text.push_back(entry);
  }
  if (!socket_path.empty()) env_text.push_back("ORV_UI_AUTOMATION=" + socket_path);
  if (!trace_path.empty()) env_text.push_back("ORV_UI_TRACE=" + trace_path);
  // The pointers lead into env_text and argv_copy, so they are taken only once those vectors have
  // stopped growing. execve does not search PATH: argv[0] must be a path to the program.
  std::vector<char*> envp, args;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Stored before the wait below, so when no first line comes the child is still known and Stop or
  // the destructor ends it.
  pid_ = pid;
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  // The first line says the program serves.
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  while (got.find('\n') == std::string::npos) {
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char buf[256];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    // Output ended before a full line, as when exec failed and the child left with 127.
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool AppProcess::Stop(int timeout_ms) {
  if (pid_ <= 0) return false;
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  pid_t done = 0;
  // waitpid gives 0 while the child runs, its pid once reaped and -1 on error.
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && MsLeft(deadline) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  // Closed only after the child has gone, so its last writes do not meet a broken pipe.
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
  pid_ = -1;
  // After a kill done is still 0, so a program that had to be killed never counts as a clean exit.
  return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ui_automation
