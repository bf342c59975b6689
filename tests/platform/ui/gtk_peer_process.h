// The second X client of the GTK service tests (gtk_peer.cpp) as a child
// process: commands go to its stdin, one reply line comes back. Waiting for
// a reply serves our own UI thread (the peer may be reading our clipboard).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace platform::ui::testing {

class PeerProcess {
 public:
  PeerProcess() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(ORV_GTK_PEER, ORV_GTK_PEER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    fcntl(from_, F_SETFL, O_NONBLOCK);
  }
  ~PeerProcess() {
    if (to_ >= 0) close(to_);  // the peer ends when its stdin closes
    if (pid_ > 0) {
      for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (from_ >= 0) close(from_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends a command and waits (through `wait`, which serves our thread) for its reply line.
  std::string Ask(const std::string& command, const std::function<bool(const std::function<bool()>&)>& wait) {
    const std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    std::string reply;
    bool got = false;  // the condition is asked again after it held
    wait([&] { return got || (got = TakeLine(&reply)); });
    return reply;
  }

 private:
  bool TakeLine(std::string* reply) {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) break;
      pending_.append(buf, static_cast<size_t>(n));
    }
    const size_t nl = pending_.find('\n');
    if (nl == std::string::npos) return false;
    *reply = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_;
};

}  // namespace platform::ui::testing
