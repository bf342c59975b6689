// A pseudo-terminal pair standing in for a serial device: the test hands out
// a stable path (a symbolic link to the slave) and a thread logs every byte
// that reaches the master, with the time it arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

class PtyLog {
 public:
  struct Chunk {
    std::chrono::steady_clock::time_point at;
    std::string bytes;
  };

  // `link` is made (or replaced) to point at the new slave.
  explicit PtyLog(const std::string& link);
  ~PtyLog();
  PtyLog(const PtyLog&) = delete;
  PtyLog& operator=(const PtyLog&) = delete;

  bool ok() const { return master_ >= 0; }
  int slave() const { return slave_; }  // the test's own descriptor of the slave
  const std::string& slave_path() const { return slave_path_; }

  // Waits until at least `count` bytes arrived; everything so far.
  std::string WaitBytes(size_t count, int timeout_ms);
  std::vector<Chunk> Chunks();
  // Hangs up: closes the master and the test's slave descriptor, and
  // removes the link, as an unplugged adapter's device node goes. A link
  // left behind would name whatever terminal of the machine takes the freed
  // slave number next, and a writer opening it would write there.
  void HangUp();

 private:
  void Read();

  int master_ = -1, slave_ = -1;
  std::string link_;
  std::string slave_path_;
  std::thread reader_;
  int stop_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Chunk> chunks_;
  size_t total_ = 0;
};

// The bytes as upper-case hex pairs with one blank between ("1B 73 33"),
// the form the device tests compare.
std::string HexBytes(const std::string& bytes);

}  // namespace orvtest
