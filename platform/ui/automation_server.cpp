/*
 * Serves the automation commands on a Unix socket, with one thread for the socket and handlers run
 * from a message-only window. SocketLoop polls the clients, cuts their bytes into lines, parses
 * them and posts each valid request to that window. The window's callback runs it and puts the
 * answer into Shared's outbox, then wakes the loop through an eventfd to send it. Clients are
 * known across threads by id only, so an answer to one that has gone is dropped. Shutdown sets the
 * stop flag, wakes the thread and waits for it before the window is destroyed.
 */
#include "platform/ui/automation_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/ui/automation_commands.h"
#include "platform/ui/backend.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/trace.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/window.h"

namespace platform::ui::automation {

// What the socket's thread and the UI thread share: the answers on their way
// back, and the descriptor that wakes the socket's thread.
struct Server::Shared {
  // Closed by the last owner of Shared. The Server and the SocketLoop both hold one, so the
  // descriptor outlasts whichever ends first.
  int wake_fd = -1;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<std::pair<uint64_t, std::string>> outbox;  // guarded by mu

  ~Shared() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  // An eventfd adds up its writes, so several wakes before the next read merge into one.
  // TakeAnswers therefore empties the whole outbox each time.
  void Wake() const {
    const uint64_t one = 1;
    while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  // Any thread: queues a line for a client and wakes the socket's thread.
  void Deliver(uint64_t client, std::string line) {
    {
      std::lock_guard<std::mutex> lock(mu);
      outbox.emplace_back(client, std::move(line));
    }
    Wake();
  }
};

namespace {

// The message that carries a command to the message-only window.
constexpr uint32_t kCommandMessage = 0x0400 + 0x3A1;
// A client with this many commands waiting on the UI thread is not read
// until some are answered: a fast writer cannot flood the UI thread's queue.
constexpr int kMaxInFlight = 64;
constexpr size_t kReadChunk = 64 * 1024;

struct CommandPost {
  uint64_t client = 0;
  Request request;
};

void LogError(const std::string& line) { Log(LogLevel::kError, "automation socket: " + line); }

// "/run/x/a.sock" gives "/run/x", "/a.sock" gives "/", and a bare "a.sock" gives ".".
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder must be a real folder of ours that nobody else can write.
bool FolderIsPrivate(const std::string& folder, std::string* why) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    *why = "folder " + folder + " cannot be read: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "folder " + folder + " is not a folder (a link is not taken)";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *why = "folder " + folder + " belongs to another user";
    return false;
  }
  // Only the write bits count: mode 0755 passes, 0775 and 1777 do not.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "folder " + folder + " is writable by other users";
    return false;
  }
  return true;
}

// Three ways to end, judged in Sweep: drop closes at once and loses unsent answers, read_done
// waits for commands in flight and their answers, and close_after_send waits only for what is
// already queued.
struct Client {
  uint64_t id = 0;
  int fd = -1;
  std::string in;      // bytes read, not yet a whole line
  std::string out;     // answers not yet sent, from out_off on
  size_t out_off = 0;
  int in_flight = 0;   // commands handed to the UI thread, not yet answered
  bool read_done = false;  // the peer finished writing (or must not be read any more)
  bool drop = false;       // close now
  bool close_after_send = false;

  size_t Unsent() const { return out.size() - out_off; }
};

// Everything here but shared_ is touched by the socket's thread alone and needs no lock.
class SocketLoop {
 public:
  SocketLoop(int listen_fd, std::shared_ptr<Server::Shared> shared, WindowHandle window)
      : listen_fd_(listen_fd), shared_(std::move(shared)), window_(window) {}

  void Run() {
    while (!shared_->stop.load(std::memory_order_acquire)) {
      std::vector<pollfd> fds;
      fds.push_back({shared_->wake_fd, POLLIN, 0});
      fds.push_back({listen_fd_, POLLIN, 0});
      for (Client& c : clients_) {
        short events = 0;
        if (!c.read_done && c.in_flight < kMaxInFlight) events |= POLLIN;
        if (c.Unsent() > 0) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
      }
      // After EINTR the revents are still the zeros set above, so the pass does nothing and poll
      // is called again.
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
        LogError(std::string("poll failed: ") + std::strerror(errno));
        break;
      }
      if (fds[0].revents) TakeAnswers();
      if (fds[1].revents & POLLIN) Accept();
      // Entry i belongs to clients_[i - 2]. This holds because Accept only appends, and before any
      // reference is taken, and clients are erased only in Sweep. A client accepted in this pass
      // has no entry yet and waits for the next poll.
      for (size_t i = 2; i < fds.size(); ++i) {
        Client& c = clients_[i - 2];
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(c);
        if (fds[i].revents & POLLOUT) Send(c);
      }
      Sweep();
    }
    for (Client& c : clients_) ::close(c.fd);
    ::close(listen_fd_);
  }

 private:
  Client* Find(uint64_t id) {
    for (Client& c : clients_)
      if (c.id == id) return &c;
    return nullptr;
  }

  // Tries to send at once; POLLOUT is asked for only while something is left over. May set drop,
  // so callers must check it before they go on with the client.
  void Queue(Client& c, const std::string& line) {
    if (c.drop) return;
    c.out += line;
    c.out += '\n';
    if (c.Unsent() > kMaxUnsentBytes) {
      Log(LogLevel::kWarning, "automation socket: client " + std::to_string(c.id) +
                                  " closed: it does not read its answers (over 4 MiB unsent)");
      c.drop = true;
      return;
    }
    Send(c);
  }

  void TakeAnswers() {
    uint64_t count = 0;
    // The counter is cleared before the outbox is swapped. The other way round, a line delivered
    // between the two steps would lose its wake and sit there until the next one.
    while (::read(shared_->wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::vector<std::pair<uint64_t, std::string>> answers;
    {
      std::lock_guard<std::mutex> lock(shared_->mu);
      answers.swap(shared_->outbox);
    }
    for (auto& [id, line] : answers) {
      Client* c = Find(id);
      if (!c) continue;  // gone meanwhile
      --c->in_flight;
      Queue(*c, line);
    }
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or an error of that one peer
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        Log(LogLevel::kWarning, "automation socket: refused a peer of user " + std::to_string(cred.uid));
        ::close(fd);
        continue;
      }
      Client c;
      c.id = next_id_++;
      c.fd = fd;
      clients_.push_back(std::move(c));
    }
  }

  void Read(Client& c) {
    char buf[kReadChunk];
    // At most about kMaxLineBytes are taken per pass, so one busy client cannot keep the others
    // waiting; poll reports the rest again.
    for (size_t total = 0; total < kMaxLineBytes && !c.read_done && !c.drop;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        c.read_done = true;  // answers still on their way are sent before it closes
        if (n < 0) c.drop = true;
        return;
      }
      total += static_cast<size_t>(n);
      // Lines leaves no newline behind in c.in, so a long line that arrives in many chunks is not
      // searched again from its start.
      const size_t scanned = c.in.size();
      c.in.append(buf, static_cast<size_t>(n));
      Lines(c, scanned);
    }
  }

  // Takes every whole line out of c.in; bytes before `from` hold no newline.
  void Lines(Client& c, size_t from) {
    // With "ab\ncd\ne" two lines are handled and "e" stays for the next read. The erase happens
    // once at the end, because the line views point into c.in.
    size_t start = 0;
    for (size_t nl = c.in.find('\n', from); nl != std::string::npos; nl = c.in.find('\n', start)) {
      std::string_view line(c.in.data() + start, nl - start);
      start = nl + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kMaxLineBytes) return Oversized(c);
      if (line.find_first_not_of(" \t") == std::string_view::npos) continue;  // blank lines are skipped
      Handle(c, line);
      if (c.drop) {
        c.in.clear();
        return;
      }
    }
    c.in.erase(0, start);
    // An unfinished line counts too, which keeps c.in bounded for a peer that never sends a
    // newline.
    if (c.in.size() > kMaxLineBytes) Oversized(c);
  }

  void Oversized(Client& c) {
    c.in.clear();
    c.read_done = true;
    c.close_after_send = true;
    Queue(c, ErrorLine(Json::Value(), kBadRequest, "line longer than 1 MiB; the connection is closed"));
  }

  // Refusals are queued here at once and can overtake the answers to earlier commands still on the
  // UI thread, so a client has to match answers by id.
  void Handle(Client& c, std::string_view line) {
    auto post = std::make_unique<CommandPost>();
    Json::Value id;
    std::string error, message;
    if (!ParseRequest(line, &post->request, &id, &error, &message)) {
      Queue(c, ErrorLine(id, error, message));
      return;
    }
    post->client = c.id;
    // Kept aside because post is moved away before the failure answer needs the id.
    const int64_t request_id = post->request.id;
    if (!PostWindowMessage(window_, kCommandMessage, 0, 0, Payload(std::move(post)))) {
      Queue(c, ErrorLine(Json::Int64(request_id), kNotAvailable, "the UI thread is gone"));
      return;
    }
    // Not too late: the matching decrement is in TakeAnswers, on this same thread.
    ++c.in_flight;
  }

  void Send(Client& c) {
    while (c.Unsent() > 0 && !c.drop) {
      // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE, which by default
      // ends the process.
      const ssize_t n = ::send(c.fd, c.out.data() + c.out_off, c.Unsent(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        c.drop = true;
        return;
      }
      c.out_off += static_cast<size_t>(n);
    }
    // Sent bytes are cut off only when all are sent or more than 64 KiB have piled up, so a small
    // partial send does not shift the whole buffer.
    if (c.out_off > 0 && (c.out_off == c.out.size() || c.out_off > kReadChunk)) {
      c.out.erase(0, c.out_off);
      c.out_off = 0;
    }
  }

  void Sweep() {
    auto done = [](const Client& c) {
      if (c.drop) return true;
      if (c.Unsent() > 0) return false;
      return c.close_after_send || (c.read_done && c.in_flight == 0);
    };
    // The test runs twice and must give the same result both times, or a descriptor would leak or
    // a closed one stay in the list; so closing changes no field.
    for (Client& c : clients_)
      if (done(c)) ::close(c.fd);
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), done), clients_.end());
  }

  const int listen_fd_;
  const std::shared_ptr<Server::Shared> shared_;
  const WindowHandle window_;
  std::vector<Client> clients_;
  uint64_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<Server> Server::Start(const std::string& path) {
  std::string why;
  sockaddr_un addr{};
  // A path as long as sun_path is refused too, since the terminating zero needs a byte.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    LogError("path \"" + path + "\" is empty or too long for a socket; no socket");
    return nullptr;
  }
  if (!FolderIsPrivate(Folder(path), &why)) {
    LogError(why + "; no socket at " + path);
    return nullptr;
  }
  struct stat st {};
  // Tested before bind, because the cleanup after a failed bind unlinks the path and would remove
  // a file that was there already.
  if (::lstat(path.c_str(), &st) == 0) {
    LogError(path + " already exists; no socket");
    return nullptr;
  }
  std::unique_ptr<Server> server(new Server);
  server->path_ = path;
  server->shared_ = std::make_shared<Shared>();
  server->shared_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (server->shared_->wake_fd < 0 || fd < 0) {
    LogError(std::string("cannot make a socket: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // bind makes the file with the process's umask; the folder is ours alone
  // and every peer's user id is checked, so the moment before chmod is safe.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::lstat(path.c_str(), &st) != 0 || ::listen(fd, 16) != 0) {
    LogError("cannot serve at " + path + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  server->dev_ = st.st_dev;
  server->ino_ = st.st_ino;

  NativeWindowSpec window_kind;
  window_kind.style = WindowStyle::kMessageOnly | WindowStyle::kTool | WindowStyle::kNoActivate;
  window_kind.class_name = "AutomationSocket";
  // The callback holds no ownership, so a message handled after Shared is gone is ignored.
  std::weak_ptr<Shared> weak = server->shared_;
  server->window_ = CurrentBackend().CreateNativeWindow(window_kind, [weak](WindowMessage& m) -> int64_t {
    auto* post = m.payload.Get<CommandPost>();
    std::shared_ptr<Shared> shared = weak.lock();
    if (m.code != kCommandMessage || !post || !shared) return 0;
    Answer answer = RunRequest(post->request);
    shared->Deliver(post->client, AnswerLine(post->request.id, answer));
    if (answer.after) answer.after();
    return 0;
  });
  if (server->window_ == 0) {
    LogError("the backend made no window for the socket; no socket");
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  // The thread's function owns the loop, which owns a reference to Shared, so both outlive Start
  // and even a Server that stops waiting. Once started, Run closes the listening descriptor; until
  // then the failure paths must.
  auto loop = std::make_shared<SocketLoop>(fd, server->shared_, server->window_);
  server->thread_ = StartThread([loop] { loop->Run(); });
  if (server->thread_ == 0) {
    LogError("cannot start the socket's thread; no socket");
    ::close(fd);
    CurrentBackend().DestroyNativeWindow(server->window_);
    ::unlink(path.c_str());
    // The server is destroyed on return, and its destructor would otherwise destroy the window a
    // second time.
    server->window_ = 0;
    return nullptr;
  }
  SetBoxAnswerWait(kBoxAnswerWaitMs);
  Log(LogLevel::kInfo, "automation socket: serving at " + path);
  return server;
}

// The flag is set before the wake, so the loop sees it when poll returns. The thread is waited for
// before the window goes, since it posts to that window.
Server::~Server() {
  if (shared_) {
    shared_->stop.store(true, std::memory_order_release);
    shared_->Wake();
  }
  if (thread_ != 0) {
    SetBoxAnswerWait(0);
    if (!WaitThread(thread_, 5000)) LogError("the socket's thread did not end within 5 s");
  }
  if (window_ != 0) CurrentBackend().DestroyNativeWindow(window_);
  // Device and inode show whether the path still leads to the file made in Start; one that has
  // since taken its place is left alone.
  struct stat st {};
  if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
}

namespace {
// The holder is never deleted, so no server is torn down during static destruction;
// StopFromEnvironment has to do it.
std::unique_ptr<Server>& EnvironmentServer() {
  static auto* server = new std::unique_ptr<Server>;
  return *server;
}
}  // namespace

// An unset or empty variable leaves its part off. A repeated call keeps a running server and an
// active trace.
void StartFromEnvironment() {
  const char* trace_path = std::getenv("ORV_UI_TRACE");
  if (trace_path && *trace_path && !trace::Active()) {
    std::string error;
    if (!trace::Open(trace_path, &error)) Log(LogLevel::kError, "trace: " + error);
  }
  const char* socket_path = std::getenv("ORV_UI_AUTOMATION");
  if (socket_path && *socket_path && !EnvironmentServer()) EnvironmentServer() = Server::Start(socket_path);
}

void StopFromEnvironment() {
  // Goes first, because the socket's thread formats its lines through trace and is waited for
  // here.
  EnvironmentServer().reset();
  trace::Close();
}

}  // namespace platform::ui::automation
