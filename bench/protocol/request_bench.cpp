// Blocking request round trips through the filter against an in-process frame
// echo on loopback, beside a raw TCP ping-pong of the same frames against the
// same echo (target: median within 3x of raw); and pushes deciphered, parsed
// and handed to the owner per second on one I/O thread (target: 50,000/s),
// with the business log closed and then with DEBUG lines going to a file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_dir.h"
#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/handler_steps.h"
#include "protocol/xxtea.h"
#include "wire/SessionMsg.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
// The filter and the hand-made push frame both use this key. They have to agree, or the pushes
// could not be deciphered.
const std::string kKey = "0123456789abcdef";

// A stream read may return fewer bytes than asked for, so this repeats until n have arrived. A
// close or an error in between gives false.
bool ReadAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Binds to port 0 on loopback, so the system picks a free port, and getsockname then reports
// which. Connections queue in the backlog from here on, even before accept is called.
int Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 16);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Keeps Nagle's algorithm from delaying small frames, which would distort the round-trip times.
void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Answers every frame with the same frame, command id + 1. One thread per
// connection; ends when the connection closes.
class FrameEcho {
 public:
  FrameEcho() {
    fd_ = Listen(&port_);
    // Started in the constructor body, when mutex_ and workers_, declared after thread_, already
    // exist. The socket is listening by then, so port() is usable as soon as the constructor
    // returns.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Reached when the destructor shuts the listening socket down.
        if (c < 0) return;
        NoDelay(c);
        std::lock_guard<std::mutex> lock(mutex_);
        // The descriptor is captured by value, because c goes out of scope when the accept loop
        // goes round.
        workers_.emplace_back([c] {
          std::vector<uint8_t> buf;
          uint8_t h[22];
          while (ReadAll(c, h, 22)) {
            // Bytes 2 to 5 of the 22-byte header hold the body length, high byte first: 00 00 01
            // 02 gives 258, so the whole frame is 280 bytes.
            const uint32_t len = uint32_t(h[2]) << 24 | uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
            buf.resize(22 + len);
            std::copy(h, h + 22, buf.begin());
            if (len && !ReadAll(c, buf.data() + 22, len)) break;
            // Bytes 6 and 7 hold the command id, high byte first: 04 4D is 1101 and goes back as
            // 04 4E, 1102. The rest of the frame returns as it came.
            const uint16_t cmd = static_cast<uint16_t>((buf[6] << 8 | buf[7]) + 1);
            buf[6] = static_cast<uint8_t>(cmd >> 8);
            buf[7] = static_cast<uint8_t>(cmd);
            if (!WriteAll(c, buf.data(), buf.size())) break;
          }
          close(c);
        });
      }
    });
  }
  ~FrameEcho() {
    // The shutdown wakes the thread blocked in accept. Once that thread is joined, no new worker
    // can appear and workers_ can be read without the lock. A worker ends when its client closes,
    // so clients have to be gone before the echo is destroyed.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (auto& w : workers_) w.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

struct Stats {
  double median_us = 0;
  double p99_us = 0;
};

// Takes a copy, which it sorts. The list must not be empty. For 3000 samples the median is element
// 1500 and the 99th percentile element 2970.
Stats Summarise(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

im::MsgData Message(size_t size) {
  im::MsgData m;
  m.set_session_id(3);
  m.set_session_type(2);
  m.set_msg_type(1);
  m.set_msg_content(std::string(size, 'x'));
  return m;
}

Stats RawPingPong(int port, const std::string& frame, int rounds) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  NoDelay(fd);
  // The echo changes the command id but not the length, so the reply is exactly as long as the
  // frame sent.
  std::vector<uint8_t> back(frame.size());
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    WriteAll(fd, frame.data(), frame.size());
    ReadAll(fd, back.data(), back.size());
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  close(fd);
  return Summarise(us);
}

// Pairs request 1101 with reply 1102, the id FrameEcho answers with.
class Request : public util::RequestHander<1101, 1102> {};

Stats FilterRoundTrips(int port, size_t size, int rounds) {
  util::ChatMsgFilter filter(nullptr);
  filter.RegisterHandler(std::make_shared<Request>());
  if (!filter.ConnectSync("127.0.0.1", std::to_string(port))) return {};
  // Built once outside the timing. The filter is handed the message rather than finished bytes, so
  // the work of turning it into a frame is timed, unlike in RawPingPong.
  const im::MsgData request = Message(size);
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    im::MsgData reply;
    const auto t0 = Clock::now();
    // A failed request ends the program, so no failed round can enter the statistics.
    if (filter.SyncSendRecieve(1101, 5, 0, &request, &reply, false, 10, false) != 0) std::abort();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  filter.Stop();
  return Summarise(us);
}

// Counts the notifications the push handler hands up.
class CountingOwner : public util::ChatMsgOwner {
 public:
  // The overrides other than the notification callback are fixed answers or do nothing, so they
  // add next to no cost to the measured path.
  int CheckLoginConnection() override { return 0; }
  bool HasBackgroundThreadUtil() const override { return true; }
  void WakeUpAutoReConnect() override {}
  void OnConnectionClosed() override {}
  void OnRequestLinkLost() override {}
  void AddClosedDirectConnection(const std::string&) override {}
  void RemovePeerSession(int) override {}
  void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr) override {
    // Equality makes this fire once, even though more pushes than target may arrive.
    if (++count == target) {
      // count changes outside the mutex. Taking the lock here keeps the notification from falling
      // between the waiter's check of count and its going to sleep, where it would be lost.
      std::lock_guard<std::mutex> lock(mutex);
      cond.notify_all();
    }
  }
  bool FindCompanyUser(int, int, uiadaptor::CompanyUserData*) override { return false; }
  bool FindDepartmentById(int, uiadaptor::DepartmentData*) override { return false; }
  bool FindCompanyById(int, uiadaptor::CompanyData*) override { return false; }
  // Atomic because the callback raises it while the thread in PushRate reads it.
  std::atomic<int> count{0};
  // Set before the filter connects, so it does not change while pushes arrive.
  int target = 0;
  std::mutex mutex;
  std::condition_variable cond;
};

class Push : public util::PushHander<1102, 1101> {
 public:
  using PushHander::PushHander;
  bool HandleMessage(util::ChatMessagePtr frame) override {
    // The lambda just turns the parsed message into a notification, copying the session id and the
    // text. HandlePush does the steps around it and passes the result to the owner.
    return util::HandlePush<im::MsgData>(owner_, frame, [](const im::MsgData& m) {
      auto n = std::make_shared<uiadaptor::MessageDataNotification>();
      n->msg_data.session_id = static_cast<int>(m.session_id());
      n->msg_data.msg_body = m.msg_content();
      return n;
    });
  }
};

// Pushes per second: a sender writes `count` enciphered pushes as fast as the
// socket takes them; timed until the owner has them all.
double PushRate(int count) {
  int port = 0;
  const int listen_fd = Listen(&port);
  CountingOwner owner;
  owner.target = count;
  util::ChatMsgFilter filter(&owner);
  filter.RegisterHandler(std::make_shared<Push>(&owner));
  // ConnectSync blocks, so it runs on its own thread while this one accepts the connection.
  std::thread connector([&] {
    if (!filter.ConnectSync("127.0.0.1", std::to_string(port))) std::abort();
  });
  const int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  connector.join();
  // Has to come before the first push is written, since the filter needs the key to decipher it.
  filter.SetSessionKey(kKey.data(), kKey.size());
  // One push frame, enciphered as the server would.
  std::string body;
  Message(40).SerializeToString(&body);
  const std::string cipher = util::XxteaEncrypt(body.data(), body.size(), *util::XxteaKeyFromSessionKey(kKey));
  util::ChatMessageV1 frame;
  frame.cmdid = 1101;
  frame.encrypt = 1;
  frame.uid = 9;
  (void)frame.SetBody(cipher.data(), cipher.size());
  // Encoded after SetBody, because the header carries the body's length.
  frame.EncodeHeader();
  std::string batch;
  // 256 copies of the same frame go out per WriteAll, which keeps the sender's system calls from
  // limiting the rate.
  for (int i = 0; i < 256; ++i) batch.append(reinterpret_cast<const char*>(frame.WireData()), frame.WireSize());
  const auto t0 = Clock::now();
  std::thread sender([&] {
    // Whole batches are sent, so the total is rounded up: 200000 takes 782 batches, or 200192
    // pushes, and 20000 takes 79, or 20224. The target is therefore covered.
    for (int sent = 0; sent < count; sent += 256) WriteAll(c, batch.data(), batch.size());
  });
  {
    std::unique_lock<std::mutex> lock(owner.mutex);
    // The predicate also covers the case where the target was reached before the wait began. After
    // 120 seconds the rate is worked out from what has arrived.
    owner.cond.wait_for(lock, std::chrono::seconds(120), [&] { return owner.count >= count; });
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // The sender may still be writing the surplus and needs the filter to keep reading, so it is
  // joined before Stop.
  sender.join();
  filter.Stop();
  close(c);
  close(listen_fd);
  return owner.count / seconds;
}

}  // namespace

int main() {
  // Serves both kinds of round trip, so they are measured against the same echo.
  FrameEcho echo;
  const int rounds = 3000;
  for (size_t size : {64u, 4096u}) {
    const im::MsgData m = Message(size);
    std::string body;
    m.SerializeToString(&body);
    util::ChatMessageV1 frame;
    frame.cmdid = 1101;
    // The body stays plain although the flag is set: the echo reads nothing but the length and the
    // command id.
    frame.encrypt = 1;
    (void)frame.SetBody(body.data(), body.size());
    frame.EncodeHeader();
    const std::string wire(reinterpret_cast<const char*>(frame.WireData()), frame.WireSize());
    const Stats raw = RawPingPong(echo.port(), wire, rounds);
    const Stats req = FilterRoundTrips(echo.port(), size, rounds);
    // The ratio compares medians: with a raw median of 20 us, a request median of up to 60 us
    // meets the target.
    std::printf("round trip, %zu-byte message: raw median %.1f us p99 %.1f us; request median %.1f us p99 %.1f us; "
                "median ratio %.2f (target <= 3.00): %s\n",
                size, raw.median_us, raw.p99_us, req.median_us, req.p99_us, req.median_us / raw.median_us,
                req.median_us <= 3 * raw.median_us ? "met" : "NOT MET");
  }
  const int pushes = 200000;
  // Logging is switched off before the first push run, so that its cost shows up in the second run
  // alone.
  CloseLog();
  SetLogToDebugView(false);
  const double quiet = PushRate(pushes);
  std::printf("pushes per second, log closed: %.0f (target >= 50000): %s\n", quiet,
              quiet >= 50000 ? "met" : "NOT MET");
  const std::string dir = MakeBenchDir("orv-bench-log");
  if (!dir.empty()) {
    SetLogBaseDir(dir);
    OpenLog();
    // A tenth of the pushes, 20000, is enough here because rates are compared, not times. 100000/s
    // quiet against 20000/s logged prints as 5.0x slower.
    const double logged = PushRate(pushes / 10);
    // Closed before the directory holding the log file is removed.
    CloseLog();
    std::printf("pushes per second, DEBUG log to a file: %.0f (%.1fx slower)\n", logged, quiet / logged);
    std::error_code ec;
    // With the error_code overload, a failed clean-up does not throw.
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
