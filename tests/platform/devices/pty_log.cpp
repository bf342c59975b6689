/*
 * Opens a pseudo-terminal pair, points a link at its slave and logs what a reader thread gets from
 * the master. The reader adds timed chunks under a mutex and wakes waiters; WaitBytes and Chunks
 * copy the log under the same mutex. A pipe ends the reader's unbounded poll, so that HangUp can
 * join it before closing descriptors.
 */
#include "pty_log.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace orvtest {

PtyLog::PtyLog(const std::string& link) : link_(link) {
  char name[256] = {0};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  slave_path_ = name;
  // Children of the test (the page, the fixtures) must not keep the pair open.
  (void)::fcntl(master_, F_SETFD, FD_CLOEXEC);
  (void)::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  (void)::unlink(link.c_str());
  if (::symlink(slave_path_.c_str(), link.c_str()) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    ::close(master_);
    // This makes ok() false; the slave stays open until HangUp closes it.
    master_ = -1;
    return;
  }
  reader_ = std::thread([this] { Read(); });
}

PtyLog::~PtyLog() {
  HangUp();
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
}

void PtyLog::HangUp() {
  // The reader stops first, so that it never reads a closed descriptor.
  if (reader_.joinable()) {
    (void)::write(stop_pipe_[1], "x", 1);
    reader_.join();
  }
  if (master_ >= 0) {
    // Only while the link still names this pair (a later PtyLog may have
    // taken it over).
    char target[256] = {0};
    const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && slave_path_ == std::string(target, static_cast<size_t>(n))) (void)::unlink(link_.c_str());
    ::close(master_);
  }
  if (slave_ >= 0) ::close(slave_);
  // Makes a second HangUp, such as the destructor's, do nothing.
  master_ = slave_ = -1;
}

void PtyLog::Read() {
  for (;;) {
    pollfd p[2] = {{master_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // Checked before the master, so bytes still unread at a hang-up are not logged.
    if (p[1].revents != 0) return;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    chunks_.push_back({std::chrono::steady_clock::now(), std::string(buffer, static_cast<size_t>(n))});
    total_ += static_cast<size_t>(n);
    arrived_.notify_all();
  }
}

std::string PtyLog::WaitBytes(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Counts from the start of the log, not from the last call; on a timeout the caller gets
  // whatever has arrived.
  arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return total_ >= count; });
  std::string all;
  for (const Chunk& c : chunks_) all += c.bytes;
  return all;
}

std::vector<PtyLog::Chunk> PtyLog::Chunks() {
  std::lock_guard<std::mutex> hold(mutex_);
  return chunks_;
}

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give a valid index: 0xFF becomes 15 and 15, "FF".
  for (const unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace orvtest
