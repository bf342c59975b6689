/*
 * Carries one connection's frames over a TCP socket, from connect to close. Connect or Start
 * starts a read chain on which each completed read feeds the frame reader, hands finished frames
 * to the dispatcher and asks for the next bytes. Writes are sent directly on the posting thread
 * while the socket keeps up; what it cannot take passes to the I/O thread, and one writer at a
 * time keeps the frames in order. A generation number, raised for each new connection, makes
 * callbacks of an earlier socket return without effect. The session mutex guards this state and is
 * taken before the close mutex, never after it.
 */
#include "protocol/chat_msg_session.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <exception>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "common/log_manager.h"
#include "platform/fs/descriptors.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/message_root_dispatcher.h"
#include "protocol/xxtea.h"

namespace util {

namespace asio = boost::asio;
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Rounds down, so 2.9 seconds is logged as 2. The steady clock keeps the figure right when the
// system time is changed.
unsigned SecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// Socket and timer are held by pointer so that ReleaseIo can destroy them while others still share
// the session. The session must itself be owned by a shared pointer, because its callbacks are
// built with shared_from_this.
ChatMsgSession::ChatMsgSession(asio::io_context& io_service)
    : io_(io_service),
      socket_(std::make_unique<tcp::socket>(io_service)),
      connect_timer_(std::make_unique<asio::steady_timer>(io_service)) {}

ChatMsgSession::~ChatMsgSession() = default;

// The listener is not owned. DoClose calls it with this same mutex held, so once a call with null
// has returned, no callback is running or will start. Calling this from inside the callback would
// deadlock.
void ChatMsgSession::SetCloseListener(ChatMsgFilter* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  close_listener_ = listener;
}

// A wait already running in SafeCloseSocket keeps the limit it started with; the new one counts
// from the next close.
void ChatMsgSession::SetCloseLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(close_mutex_);
  close_limit_ = limit;
}

// True only on a thread that is currently running this I/O service. SafeCloseSocket uses it to
// avoid waiting for itself, WriteFrames to decide whether it may start an asynchronous write
// directly.
bool ChatMsgSession::OnIoThread() const { return io_.get_executor().running_in_this_thread(); }

// Called with the session mutex held. The flag repeats the socket's state under the close mutex,
// so that SafeCloseSocket can wait for the close without holding the session mutex, which DoClose
// needs to perform it.
void ChatMsgSession::SetSocketOpenLocked(bool open) {
  {
    std::lock_guard<std::mutex> lock(close_mutex_);
    socket_open_ = open;
  }
  if (!open) cond_close_socket_.notify_all();
}

// Starts the asynchronous connect and blocks until the first of three events sets `done` on the
// attempt: the connect completes, the timer runs out, or the guard wait below ends. Must run off
// the I/O thread, since both callbacks need that thread. Returns 0 when connected, otherwise -1.
int ChatMsgSession::Connect(const Endpoints& endpoints, std::chrono::milliseconds limit) {
  static const char kName[] = "util::ChatMsgSession::Connect";
  SafeCloseSocket();
  const auto start = std::chrono::steady_clock::now();
  // Shared with both callbacks, because either may run after this call has given up and returned;
  // it then finds `done` set and changes nothing.
  auto attempt = std::make_shared<MessageAsyncConnection>();
  std::chrono::milliseconds close_limit;
  {
    std::lock_guard<std::mutex> lock(close_mutex_);
    close_limit = close_limit_;
  }
  {
    Lock lock(mutex_);
    if (shut_down_ || released_ || !socket_) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: connect error: the connection is stopped", kName);
      return -1;
    }
    // An earlier close that did not finish in time: close here.
    if (socket_->is_open()) CloseSocketLocked();
    key_.reset();
    connected_ = false;
    // Callbacks carry the number they were started with. If the old read is aborted with
    // generation 4 after this made it 5, HandleRead returns at once instead of closing the new
    // socket.
    const uint64_t generation = ++generation_;
    ResetWritesLocked();
    auto self = shared_from_this();
    asio::async_connect(*socket_, endpoints,
                        [self, attempt, generation](const error_code& error, const tcp::endpoint&) {
                          self->HandleConnect(generation, attempt, error);
                        });
    // Set while still connecting, so that a close asked for during the attempt waits until the
    // socket is really closed.
    SetSocketOpenLocked(true);
    connect_timer_->expires_after(limit);
    connect_timer_->async_wait([self, attempt](const error_code& error) {
      if (!error) self->HandleConnectLimit(attempt);
    });
  }
  {
    // The limit is the timer's; this bound only guards against an I/O thread
    // that no longer runs.
    std::unique_lock<std::mutex> lock(attempt->mutex);
    // With a limit of 10 s and a close limit of 2 s this waits at most 13 s, so a working timer
    // always comes first.
    if (!attempt->cond.wait_for(lock, limit + close_limit + std::chrono::seconds(1),
                                [&] { return attempt->done; })) {
      attempt->done = true;
      attempt->timed_out = true;
    }
  }
  // The attempt is read without its mutex here: `done` is set by now, and both callbacks leave the
  // result alone once it is.
  if (attempt->timed_out) {
    SafeCloseSocket();
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: connect error: async connection time out spend time:%u(s)", kName,
                  SecondsSince(start));
    return -1;
  }
  if (attempt->error) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: connect error:%u(%s) spend time:%u(s)", kName,
                  static_cast<unsigned>(attempt->error.value()), attempt->error.message().c_str(),
                  SecondsSince(start));
    SafeCloseSocket();
    return -1;
  }
  uint64_t generation = 0;
  {
    Lock lock(mutex_);
    // The mutex was free during the wait, so a Shutdown or a close may have come between the
    // connect and this point. Without the check a closed socket would be marked connected.
    if (shut_down_ || !socket_ || !socket_->is_open()) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: connect error: closed while connecting", kName);
      return -1;
    }
    connected_ = true;
    // Each frame is a whole message: a small one (an acknowledgement, a
    // keep-alive) must not wait behind an unacknowledged one.
    error_code ignored;
    socket_->set_option(tcp::no_delay(true), ignored);
    generation = generation_;
    auto self = shared_from_this();
    // Posted, so the read chain begins on the I/O thread rather than on the caller's.
    asio::post(io_, [self, generation] { self->ReadHeader(generation); });
  }
  WriteLevelLog(LOG_LEVEL_INFO, "%s: connect success: spend time:%u(s)", kName, SecondsSince(start));
  return 0;
}

// Runs when the connect ends, well or badly. The two mutexes are taken one after the other, never
// nested, and the waiting Connect is woken after both are free.
void ChatMsgSession::HandleConnect(uint64_t generation, const std::shared_ptr<MessageAsyncConnection>& attempt,
                                   const error_code& error) {
  static const char kName[] = "util::ChatMsgSession::HandleConnect";
  {
    // A late completion of an abandoned attempt leaves the current timer be.
    std::lock_guard<std::mutex> lock(mutex_);
    if (connect_timer_ && generation == generation_) connect_timer_->cancel();
    // Asio opens its sockets without close-on-exec; no program we start may
    // hold the link.
    if (!error && generation == generation_ && socket_ && socket_->is_open())
      (void)platform::SetCloseOnExec(socket_->native_handle());
  }
  {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    if (error)
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: connect error:%u(%s) ", kName, static_cast<unsigned>(error.value()),
                    error.message().c_str());
    else
      WriteLevelLog(LOG_LEVEL_INFO, "%s: connect success... ", kName);
    if (attempt->done) return;  // the limit came first; the caller closes
    attempt->done = true;
    attempt->error = error;
  }
  attempt->cond.notify_all();
}

// Only records the time-out. Connect closes the socket once it wakes, so this callback never
// touches it.
void ChatMsgSession::HandleConnectLimit(const std::shared_ptr<MessageAsyncConnection>& attempt) {
  {
    std::lock_guard<std::mutex> lock(attempt->mutex);
    if (attempt->done) return;
    attempt->done = true;
    attempt->timed_out = true;
  }
  attempt->cond.notify_all();
}

// The counterpart of Connect for a socket that is already open: no connect and no wait, but the
// same reset of key, generation and write queue. Returns -1000 after Shutdown or when the socket
// is not open. The first read is started on the calling thread.
int ChatMsgSession::Start() {
  uint64_t generation = 0;
  {
    Lock lock(mutex_);
    if (shut_down_ || !socket_ || !socket_->is_open()) return -1000;
    key_.reset();
    connected_ = true;
    generation = ++generation_;
    ResetWritesLocked();
    SetSocketOpenLocked(true);
  }
  ReadHeader(generation);
  return 0;
}

void ChatMsgSession::ReadHeader(uint64_t generation) {
  static const char kName[] = "util::ChatMsgSession::ReadHeader";
  WriteLevelLog(LOG_LEVEL_INFO, "%s: on ", kName);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    // A fresh reader for each connection; half a frame left from the previous socket would
    // otherwise be joined to the first bytes of this one.
    reader_ = FrameStreamReader();
  }
  ReadNext(generation);
}

// Asks for exactly the bytes the reader wants next. Just one read is outstanding at a time, which
// is why HandleRead may use the reader without the mutex.
void ChatMsgSession::ReadNext(uint64_t generation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    if (connected_ && socket_ && socket_->is_open()) {
      auto self = shared_from_this();
      asio::async_read(*socket_, asio::buffer(reader_.WritePointer(), reader_.BytesWanted()),
                       [self, generation](const error_code& error, size_t count) {
                         self->HandleRead(generation, error, count);
                       });
      return;
    }
  }
  WriteLevelLog(LOG_LEVEL_INFO, "%s: socket not connect ", "util::ChatMsgSession::ReadHeader");
  // Called after the mutex is released, because DoClose takes it again and it is not recursive.
  DoClose(generation);
}

// One step of the read chain: check the generation, let the reader take the bytes, then start the
// next read. An error or a bad header ends the chain through DoClose, reported as a loss.
void ChatMsgSession::HandleRead(uint64_t generation, const error_code& error, size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
  }
  if (error) {
    WriteLevelLog(LOG_LEVEL_INFO, "%s: read error:%u(%s)", "util::ChatMsgSession::HandleReadHeader",
                  static_cast<unsigned>(error.value()), error.message().c_str());
    DoClose(generation, true);
    return;
  }
  // Holding the key by shared pointer lets SetSessionKey or a close replace it while this frame is
  // being processed.
  const std::shared_ptr<const std::string> key = KeyCopy();
  ChatMessagePtr frame;
  switch (reader_.Advance(count, key.get(), &frame)) {
    case FrameStreamReader::Result::kBadHeader:
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: bad frame header, closing", "util::ChatMsgSession::HandleReadHeader");
      DoClose(generation, true);
      return;
    case FrameStreamReader::Result::kFrame:
      // Runs without the session mutex, so code reached from the dispatcher can post a reply,
      // which needs that mutex. The next read starts only after this returns, so a slow handler
      // delays the frames behind it.
      if (dispatcher_) dispatcher_->Dispatch(std::move(frame));
      break;
    case FrameStreamReader::Result::kNeedMore:
      break;
  }
  ReadNext(generation);
}

// True means the frame was accepted, not that it was sent. When nobody is writing, the calling
// thread becomes the writer; otherwise the frame is queued. If A is writing while B and C are
// posted, A's thread sends B and then C before its own call returns, unless the socket fills up.
bool ChatMsgSession::PostWrite(std::unique_ptr<ChatMessageV1> frame) {
  if (!frame) return false;
  uint64_t generation = 0;
  std::shared_ptr<const std::string> key;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || released_) return false;  // the frame is dropped
    if (writing_) {
      frame->OwnBody();  // the caller's bytes live only for the call
      write_queue_.push_back(std::move(frame));
      return true;
    }
    writing_ = true;
    generation = generation_;
    key = key_;
  }
  WriteFrames(generation, std::move(frame), std::move(key));
  return true;
}

// Needs the session mutex. Clearing the flag is safe for order only because it goes with a close
// or a new generation; a writer of the old generation stops at its next check.
void ChatMsgSession::ResetWritesLocked() {
  // A frame still in the socket's hands is held by its completion.
  write_queue_.clear();
  writing_ = false;
}

// Sends the given frame and then the queue until it is empty, the socket is full or an error
// occurs. The caller must have set `writing_`, which makes this the sole writer and lets the frame
// be enciphered without the mutex. The mutex is held from the generation check through to taking
// the next frame.
void ChatMsgSession::WriteFrames(uint64_t generation, std::unique_ptr<ChatMessageV1> frame,
                                 std::shared_ptr<const std::string> key) {
  const bool on_io_thread = OnIoThread();
  while (frame) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%swrite msg header,seq = %d, bodylen = %d ,cmdid = %d",
                  ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>", int(frame->seq), int(frame->bodylen), int(frame->cmdid));
    WriteHexDumpLog("write msg plain text header", frame->RawHeader(), kFrameHeaderLength);
    // The key in force when the frame's turn came; enciphered outside the
    // session mutex.
    bool dropped = false;
    if (key && frame->encrypt == 1 && frame->BodySize() > 0 && XxteaKeyFromSessionKey(*key)) {
      // A frame that cannot be enciphered is skipped and the next one taken; the connection stays
      // up.
      dropped = frame->EncryptBody(*key) != 0;  // logged by EncryptBody
      if (!dropped)
        WriteHexDumpLog("write msg body encriptied text", frame->Body(), static_cast<unsigned>(frame->BodySize()));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;  // that socket is gone, and its queue with it
    if (!dropped) {
      // The buffer, then a borrowed tail, in one call.
      iovec parts[2] = {
          {const_cast<uint8_t*>(frame->header_included ? frame->WireData() : frame->Body()),
           frame->header_included ? frame->WireSize() : frame->BodySize()},
          {const_cast<uint8_t*>(frame->BorrowedTail()), frame->BorrowedTailSize()}};
      const size_t size = parts[0].iov_len + parts[1].iov_len;
      ssize_t sent = -1;
      if (socket_ && socket_->is_open()) {
        // Never blocks: what the socket cannot take now goes to the I/O
        // thread. The session mutex keeps the descriptor from being closed
        // under the call.
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = parts[1].iov_len > 0 ? 2 : 1;
        do {
          sent = ::sendmsg(socket_->native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) sent = 0;
      }
      if (sent < 0) {
        // Closed, or a write error (a loss): the I/O thread closes, as after
        // a failed asynchronous write.
        const bool lost = socket_ && socket_->is_open();
        auto self = shared_from_this();
        if (!released_) asio::post(io_, [self, generation, lost] { self->DoClose(generation, lost); });
        // `writing_` stays true, so frames posted before DoClose runs join the queue, and DoClose
        // clears it.
        return;
      }
      if (static_cast<size_t>(sent) < size) {
        // The offset counts over both parts. With 100 bytes in the buffer and a tail of 5000, a
        // send of 3000 leaves 2100; WriteRestLocked reads them from the frame's own buffer, so the
        // tail has to be in it by then.
        frame->OwnBody();  // the rest is written after the caller's bytes are gone
        std::shared_ptr<ChatMessageV1> rest(std::move(frame));
        const size_t offset = static_cast<size_t>(sent);
        if (on_io_thread) {
          WriteRestLocked(generation, rest, offset);
        } else if (!released_) {
          auto self = shared_from_this();
          asio::post(io_, [self, generation, rest, offset] { self->WriteRest(generation, rest, offset); });
        }
        // `writing_` is left set here too: later frames queue behind the unsent rest, and
        // HandleWrite goes on with them when it is out.
        return;
      }
      WriteLevelLog(LOG_LEVEL_DEBUG, "msg sent seq = %d", int(frame->seq));
    }
    if (!TakeNextLocked(&frame, &key)) return;
  }
}

// Needs the session mutex. Finding the queue empty and clearing `writing_` happen under one lock;
// otherwise a frame queued in between would have no writer. The key is the one in force now, so a
// frame queued before SetSessionKey is enciphered with the key set since.
bool ChatMsgSession::TakeNextLocked(std::unique_ptr<ChatMessageV1>* frame, std::shared_ptr<const std::string>* key) {
  if (write_queue_.empty()) {
    frame->reset();
    writing_ = false;
    return false;
  }
  *frame = std::move(write_queue_.front());
  write_queue_.pop_front();
  *key = key_;
  return true;
}

// Needs the session mutex and an open socket. The completion holds the frame, which keeps the
// buffer alive until the write has ended.
void ChatMsgSession::WriteRestLocked(uint64_t generation, const std::shared_ptr<ChatMessageV1>& frame,
                                     size_t offset) {
  const uint8_t* data = frame->header_included ? frame->WireData() : frame->Body();
  const size_t size = frame->header_included ? frame->WireSize() : frame->BodySize();
  auto self = shared_from_this();
  asio::async_write(*socket_, asio::buffer(data + offset, size - offset),
                    [self, generation, frame](const error_code& error, size_t) {
                      self->HandleWrite(generation, frame, error);
                    });
}

// Posted by WriteFrames from another thread. The link may have closed or been replaced before this
// runs, so generation and socket are checked again.
void ChatMsgSession::WriteRest(uint64_t generation, const std::shared_ptr<ChatMessageV1>& frame, size_t offset) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    if (socket_ && socket_->is_open()) {
      WriteRestLocked(generation, frame, offset);
      return;
    }
  }
  DoClose(generation);
}

void ChatMsgSession::HandleWrite(uint64_t generation, const std::shared_ptr<ChatMessageV1>& frame,
                                 const error_code& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
  }
  if (error) {
    DoClose(generation, true);
    return;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "msg sent seq = %d", int(frame->seq));
  std::unique_ptr<ChatMessageV1> next;
  std::shared_ptr<const std::string> key;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked a second time because the mutex was free since the first check; a frame of a new
    // connection must not be taken by the old writer.
    if (generation != generation_ || !TakeNextLocked(&next, &key)) return;
  }
  WriteFrames(generation, std::move(next), std::move(key));
}

// Needs the session mutex. A failed shutdown is only logged and the close still follows. The open
// flag is cleared even if the socket was closed before, so a thread waiting in SafeCloseSocket is
// released either way.
void ChatMsgSession::CloseSocketLocked() {
  static const char kName[] = "util::ChatMsgSession::DoClose";
  if (connect_timer_) connect_timer_->cancel();
  if (socket_ && socket_->is_open()) {
    error_code ec;
    socket_->shutdown(tcp::socket::shutdown_both, ec);
    if (ec)
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s:socket shutdown failed, error code:%u ,errstr:%s", kName,
                    static_cast<unsigned>(ec.value()), ec.message().c_str());
    else
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s:socket shutdown", kName);
    socket_->close(ec);
    if (ec)
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s:socket close failed, error code:%u ,errstr:%s", kName,
                    static_cast<unsigned>(ec.value()), ec.message().c_str());
    else
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s:socket closed", kName);
  }
  SetSocketOpenLocked(false);
}

// `lost` marks an end this side did not ask for; the first such call clears `connected_`, so a
// read and a write failing together report one loss. The dispatcher and the listener are called
// with the session mutex held and must not call back into methods that take it.
void ChatMsgSession::DoClose(uint64_t generation, bool lost) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLevelLog(LOG_LEVEL_INFO, "%s: socket do close", "util::ChatMsgSession::DoClose");
    if (generation != generation_) return;  // that socket is already gone
    // A close this side asked for runs first and clears the flag, so the
    // aborted read that follows it is not taken for a loss.
    if (lost && connected_) {
      // The flag first: a request that registers later finds the session
      // not connected when it posts, and fails by itself. Before the close
      // listener, which may release an accepted link's filter (and with it
      // the dispatcher).
      connected_ = false;
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: connection lost", "util::ChatMsgSession::DoClose");
      if (dispatcher_) dispatcher_->ConnectionLost();
    }
    if (close_listener_) close_listener_->OnSessionClosed();
    CloseSocketLocked();
    connected_ = false;
    // The key ends with the connection; the next one starts without a key until SetSessionKey is
    // called.
    key_.reset();
    ResetWritesLocked();
  }
}

// Closes directly on the I/O thread, where waiting for a posted close would block the very thread
// that has to run it. On other threads it posts the close and waits up to the close limit. Must be
// called without the session mutex.
void ChatMsgSession::SafeCloseSocket() {
  static const char kName[] = "util::ChatMsgSession::SafeCloseSocket";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s: enter", kName);
  if (OnIoThread()) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation = generation_;
    }
    DoClose(generation);
  } else if (IsSocketOpen()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!released_) {
        WriteLevelLog(LOG_LEVEL_DEBUG, "%s:post close event", kName);
        auto self = shared_from_this();
        const uint64_t generation = generation_;
        asio::post(io_, [self, generation] { self->DoClose(generation); });
      }
    }
    std::unique_lock<std::mutex> lock(close_mutex_);
    // The predicate covers a close that finished before the wait began. After a time-out the
    // posted close stays queued, and Connect closes a socket it still finds open.
    if (cond_close_socket_.wait_for(lock, close_limit_, [this] { return !socket_open_; })) {
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s:m_cond_close_socket wait end socket closed, set stoped", kName);
    } else {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: socket not closed within %lld ms, the close goes on", kName,
                    static_cast<long long>(close_limit_.count()));
    }
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s: end", kName);
}

// Only sets the flag, which nothing here clears: later calls of Connect and Start fail, and a
// Connect in progress fails at its final check. The socket itself is left open for SafeCloseSocket
// or ReleaseIo.
void ChatMsgSession::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  shut_down_ = true;
}

// To be called once the I/O thread has ended. It destroys the socket and the timer, which must not
// outlive their I/O service, though the session may still be shared. `released_` stops further
// posts to that service, and the raised generation stops a writer still enciphering a frame.
void ChatMsgSession::ReleaseIo() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  connected_ = false;
  key_.reset();
  ++generation_;
  if (socket_) {
    error_code ec;
    socket_->close(ec);
  }
  socket_.reset();
  connect_timer_.reset();
  SetSocketOpenLocked(false);
  ResetWritesLocked();  // the I/O thread has ended
}

// Not the same as IsSocketOpen: during a connect the socket is already open, but this stays false
// and PostWrite refuses frames until Connect has succeeded.
bool ChatMsgSession::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

bool ChatMsgSession::IsSocketOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return socket_ && socket_->is_open();
}

// Sets the flag alone; it neither looks at the socket nor starts reading, as Connect and Start do.
void ChatMsgSession::SetConnected() {
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = true;
}

// Puts a new string in place instead of changing the old one, so a reader or writer still holding
// the previous key finishes with it unchanged.
void ChatMsgSession::SetSessionKey(const std::string& key) {
  auto copy = std::make_shared<const std::string>(key);
  std::lock_guard<std::mutex> lock(mutex_);
  key_ = std::move(copy);
}

bool ChatMsgSession::HasSessionKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return key_ != nullptr;
}

std::shared_ptr<const std::string> ChatMsgSession::KeyCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return key_;
}

// On failure both outputs are left as they were. The port is given as decimal text.
bool ChatMsgSession::GetLocalEndpoint(std::string* ip, std::string* port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!socket_ || !socket_->is_open()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: local_endpoint: socket is not open", "util::ChatMsgSession::GetLocalEndpoint");
    return false;
  }
  error_code ec;
  const tcp::endpoint local = socket_->local_endpoint(ec);
  if (ec) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: local_endpoint: %u(%s)", "util::ChatMsgSession::GetLocalEndpoint",
                  static_cast<unsigned>(ec.value()), ec.message().c_str());
    return false;
  }
  *ip = local.address().to_string(ec);
  *port = std::to_string(local.port());
  return true;
}

// Appends the socket's own address with its port, then the addresses the host name resolves to,
// each with an empty port. Duplicates are kept, so the socket's address may appear twice. On
// failure `list` is unchanged, even when the first address was already found.
bool ChatMsgSession::GetLocalHostIpList(std::vector<uiadaptor::HostAddressData>* list) const {
  static const char kName[] = "util::ChatMsgSession::GetLocalHostIpList";
  std::string ip;
  std::string port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!socket_ || !socket_->is_open()) {
      WriteLevelLog(LOG_LEVEL_INFO, "%s:socket is not open, GetLocalHostIpList failed", kName);
      return false;
    }
    error_code ec;
    const tcp::endpoint local = socket_->local_endpoint(ec);
    if (ec) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s: local_endpoint: %u(%s)", kName, static_cast<unsigned>(ec.value()),
                    ec.message().c_str());
      return false;
    }
    ip = local.address().to_string(ec);
    port = std::to_string(local.port());
  }
  WriteLevelLog(LOG_LEVEL_INFO, "%s: socket using local ip(%s) ", kName, ip.c_str());
  if (ip.empty()) {
    WriteLevelLog(LOG_LEVEL_INFO, "%s: get self ip failed", kName);
    return false;
  }
  std::vector<uiadaptor::HostAddressData> found;
  found.push_back({ip, port});
  // Resolved outside the session mutex: a slow name service must not hold
  // up reads and writes.
  error_code ec;
  // A service of its own is enough, as the resolve below is synchronous and blocks only the
  // calling thread.
  asio::io_context resolver_io;
  tcp::resolver resolver(resolver_io);
  const std::string host = asio::ip::host_name(ec);
  if (ec) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: host_name: %u(%s)", kName, static_cast<unsigned>(ec.value()),
                  ec.message().c_str());
    return false;
  }
  const auto results = resolver.resolve(host, "", ec);
  if (ec) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: resolve: %u(%s)", kName, static_cast<unsigned>(ec.value()),
                  ec.message().c_str());
    return false;
  }
  for (const auto& entry : results) {
    const std::string text = entry.endpoint().address().to_string(ec);
    WriteLevelLog(LOG_LEVEL_INFO, "%s: current local ip list(%s) ", kName, text.c_str());
    found.push_back({text, ""});
  }
  list->insert(list->end(), found.begin(), found.end());
  return true;
}

}  // namespace util
