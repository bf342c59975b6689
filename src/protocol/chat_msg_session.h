// One TCP connection that carries frames: to the chat server, the server-list
// or upgrade service, or a peer. Connects with a time limit, reads frames in a
// header-then-body loop and hands each to its dispatcher, writes queued frames
// one at a time, applies the body cipher, and closes from any thread.
//
// Held by a shared pointer: completions keep it alive, and callers that took
// it from the filter may keep using it after the filter stopped (every call
// then finds it closed and does nothing). All completions run on the I/O
// thread of the service given to the constructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "protocol/frame_stream_reader.h"
#include "records/account_data.h"

namespace util {

class ChatMsgFilter;
class MessageRootDispatcher;

// One connect attempt, shared by the connecting thread and the completions.
struct MessageAsyncConnection {
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;       // set once, by the connect completion or the limit
  bool timed_out = false;
  boost::system::error_code error;
};

class ChatMsgSession : public std::enable_shared_from_this<ChatMsgSession> {
 public:
  using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

  explicit ChatMsgSession(boost::asio::io_context& io_service);
  ~ChatMsgSession();
  ChatMsgSession(const ChatMsgSession&) = delete;
  ChatMsgSession& operator=(const ChatMsgSession&) = delete;

  // Not owned; set once by the filter before the first connect.
  void SetDispatcher(MessageRootDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  // Told from DoClose (I/O thread, session mutex held). Accepted links only.
  void SetCloseListener(ChatMsgFilter* listener);
  // How long SafeCloseSocket waits for the I/O thread (2 s in service).
  void SetCloseLimit(std::chrono::milliseconds limit);

  // Blocks until connected (0) or failed (-1), at most `limit`: the connect is
  // asynchronous and a timer on the I/O thread ends it. Any thread but the
  // I/O thread.
  [[nodiscard]] int Connect(const Endpoints& endpoints, std::chrono::milliseconds limit);
  // Starts reading on a socket the peer listener accepted (I/O thread);
  // -1000 when the socket is not open. Such links never use the cipher.
  [[nodiscard]] int Start();
  // The socket an acceptor fills (peer listener only, before Start).
  boost::asio::ip::tcp::socket& Socket() { return *socket_; }

  // Writes a built frame, in order with every earlier one; false, and the
  // frame dropped, when not connected. Any thread. With no write under way
  // the caller's thread enciphers it and hands it to the socket without
  // waiting; what the socket does not take at once is finished by the I/O
  // thread, and frames posted meanwhile wait their turn.
  bool PostWrite(std::unique_ptr<ChatMessageV1> frame);
  // Closes the socket through the I/O thread and waits for it, at most the
  // close limit (then logs a WARNING; the close completes later). Any thread;
  // on the I/O thread itself it closes at once.
  void SafeCloseSocket();
  // Closed for good: later connects fail and the socket is released. Called
  // by the filter's Stop before it closes; any thread.
  void Shutdown();
  // Destroys the socket and the timer; only once the I/O thread has ended
  // (before the filter destroys its I/O service).
  void ReleaseIo();

  bool IsConnected() const;
  bool IsSocketOpen() const;
  void SetConnected();

  // A copy of the key; frames written later are enciphered with it.
  void SetSessionKey(const std::string& key);
  bool HasSessionKey() const;

  // Local address and port of the socket as texts; false (system error
  // logged) when the socket is closed or the query fails.
  [[nodiscard]] bool GetLocalEndpoint(std::string* ip, std::string* port) const;
  // Appends {local address, port}, then {address, ""} for every address of
  // the host name. False, list unchanged, when the socket is closed or the
  // local address is unknown.
  [[nodiscard]] bool GetLocalHostIpList(std::vector<uiadaptor::HostAddressData>* list) const;

 private:
  using Lock = std::unique_lock<std::mutex>;

  // Completions carry the generation of the socket they were started on; a
  // late completion of an earlier socket must not touch the current one.
  void HandleConnect(uint64_t generation, const std::shared_ptr<MessageAsyncConnection>& attempt,
                     const boost::system::error_code& error);
  void HandleConnectLimit(const std::shared_ptr<MessageAsyncConnection>& attempt);
  void ReadHeader(uint64_t generation);
  void ReadNext(uint64_t generation);
  void HandleRead(uint64_t generation, const boost::system::error_code& error, size_t count);
  // The thread that set writing_ writes `frame`, then whatever was queued
  // meanwhile, until the queue is empty or the socket is busy.
  void WriteFrames(uint64_t generation, std::unique_ptr<ChatMessageV1> frame, std::shared_ptr<const std::string> key);
  // I/O thread: the rest of a frame the socket did not take at once; the
  // Locked form with the session mutex held.
  void WriteRest(uint64_t generation, const std::shared_ptr<ChatMessageV1>& frame, size_t offset);
  void WriteRestLocked(uint64_t generation, const std::shared_ptr<ChatMessageV1>& frame, size_t offset);
  // The next queued frame and the key in force, or false (the queue empty,
  // writing_ cleared). Session mutex held.
  bool TakeNextLocked(std::unique_ptr<ChatMessageV1>* frame, std::shared_ptr<const std::string>* key);
  void HandleWrite(uint64_t generation, const std::shared_ptr<ChatMessageV1>& frame,
                   const boost::system::error_code& error);
  void ResetWritesLocked();  // session mutex held
  // `lost`: the peer closed the link or a read or write failed, as opposed to
  // a close this side asked for. The first close of a connected socket that
  // is a loss fails the dispatcher's waiting requests at once (session mutex
  // held: the dispatcher's lock is taken after it, never the other way).
  void DoClose(uint64_t generation, bool lost = false);
  void CloseSocketLocked();  // session mutex held
  void SetSocketOpenLocked(bool open);  // session mutex held
  std::shared_ptr<const std::string> KeyCopy() const;
  bool OnIoThread() const;

  boost::asio::io_context& io_;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket_;    // guarded by mutex_
  std::unique_ptr<boost::asio::steady_timer> connect_timer_;  // guarded by mutex_
  MessageRootDispatcher* dispatcher_ = nullptr;
  ChatMsgFilter* close_listener_ = nullptr;

  // I/O thread only.
  FrameStreamReader reader_;

  mutable std::mutex mutex_;  // the session mutex
  std::deque<std::unique_ptr<ChatMessageV1>> write_queue_;  // guarded by mutex_
  bool writing_ = false;  // a thread or the I/O thread is writing; guarded by mutex_
  bool connected_ = false;                   // guarded by mutex_
  bool shut_down_ = false;                   // guarded by mutex_
  bool released_ = false;                    // guarded by mutex_
  uint64_t generation_ = 0;                  // guarded by mutex_
  std::shared_ptr<const std::string> key_;   // guarded by mutex_

  mutable std::mutex close_mutex_;
  std::condition_variable cond_close_socket_;
  bool socket_open_ = false;  // guarded by close_mutex_; written with mutex_ held too
  std::chrono::milliseconds close_limit_{2000};  // guarded by close_mutex_
};

}  // namespace util
