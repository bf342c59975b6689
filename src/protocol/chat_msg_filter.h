// The object through which everything above the protocol uses one
// connection. It owns the session, the dispatcher, the I/O pool and the thread
// that runs it; it connects and reconnects, hands out sequence numbers, sends
// without waiting (AsyncSend) and sends requests that block until the reply
// with the same sequence number arrives (SyncSendRecieve).
//
// Any number of threads may send at once. The session is taken under the
// filter's state lock for each use and held by a shared pointer while used,
// so Stop and ReConnectSync never pull it from under a sender.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "protocol/chat_msg_owner.h"
#include "protocol/chat_msg_session.h"
#include "protocol/io_service_pool.h"
#include "protocol/message_root_dispatcher.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace util {

// Result codes of SyncSendRecieve (and AsyncSend where noted).
enum ProtocolResult {
  kProtocolOk = 0,
  kTimeoutOnline = -991,      // no reply while online; the connection was reset
  kReconnecting = -992,
  kNotSerialisable = -995,    // also: login needed and uid 0
  kReplyNotParsed = -996,
  kNoReply = -997,            // no session, cancelled, tries used up, stopped
  kTimeoutDisconnected = -998,
  kOffline = -999,
  kLoggedOut = -1000,
};

// Real limits; each is multiplied by the filter's time-out scale.
constexpr std::chrono::milliseconds kConnectLimit{10000};
constexpr std::chrono::milliseconds kCloseLimit{2000};
constexpr std::chrono::milliseconds kReconnectWait{20000};  // the owner's wait
// A request resent after reconnects gives up after this many cycles.
constexpr int kMaxReconnectCycles = 3;
// Attempts of one request while no login check applies.
constexpr int kRequestTries = 3;

class ChatMsgFilter {
 public:
  // The chat-server connection (owner = the business routines) or a short
  // connection (owner null: no login checks).
  explicit ChatMsgFilter(ChatMsgOwner* owner);
  // A link accepted by the peer listener, on the listener's I/O service.
  ChatMsgFilter(boost::asio::io_context& io_service, ChatMsgOwner* owner);
  // Stop. Must not run on the filter's own I/O thread.
  ~ChatMsgFilter();
  ChatMsgFilter(const ChatMsgFilter&) = delete;
  ChatMsgFilter& operator=(const ChatMsgFilter&) = delete;

  // Resolve and connect, blocking up to the connect limit. The first call
  // builds the pool, the session and the working thread.
  [[nodiscard]] bool ConnectSync(const std::string& host, const std::string& port);
  // The reconnect of the business layer: the same, on the existing session.
  // False after Stop (only ConnectSync brings a stopped filter back).
  [[nodiscard]] bool ReConnectSync(const std::string& host, const std::string& port);
  // Creates the session of an accepted link on the listener's service.
  [[nodiscard]] bool InitWithService();
  // Starts the working thread that runs the pool.
  bool Run();
  // Cancels every waiting request (-997) and refuses new ones, closes the
  // socket (waiting at most the close limit), ends and joins the I/O thread.
  // Returns within about twice the close limit. Any thread but the I/O thread.
  bool Stop();

  bool RegisterHandler(const MessageHanderPtr& handler);
  // Copies the key into the session; frames written later are enciphered.
  void SetSessionKey(const void* bytes, size_t length);

  uint32_t NextSeq();

  // Queues one frame. `seq` is the number to send; without one a fresh
  // number is taken (an acknowledgement passes its push's number, even 0).
  // 0 once queued; -995 when the message cannot be built; -997 with no
  // session or a session that is not connected; 1 on an exception.
  [[nodiscard]] int AsyncSend(uint16_t cmdid, uint32_t uid, uint32_t touid,
                              const google::protobuf::Message* message,
                              std::optional<uint32_t> seq = std::nullopt);

  // The same for a message whose last field is a large bytes field: `head`
  // holds every other field and `bytes` follows as field `field_number`,
  // never copied into the message, and into the frame only when the socket
  // cannot take it at once (it need live only for the call). The body is
  // byte for byte what the whole message serialises to, as fields go out in
  // number order: `field_number` must be above every field `head` sets.
  [[nodiscard]] int AsyncSendWithBytes(uint16_t cmdid, uint32_t uid, uint32_t touid,
                                       const google::protobuf::Message& head, int field_number,
                                       const std::string& bytes, std::optional<uint32_t> seq = std::nullopt);

  // Sends a request and blocks until its reply, the time-out (seconds,
  // scaled), a cancel or the loss of the link; see ProtocolResult. When the
  // link closes under the request (or is found closed when it is posted) it
  // fails at once and is never resent: -998 for a signed-in request (the
  // owner is told through OnRequestLinkLost), -997 for any other. `request`
  // and `reply` may be null (empty body; reply not parsed). Blocks on the
  // caller's thread without holding any protocol lock.
  [[nodiscard]] int SyncSendRecieve(uint16_t cmdid, uint32_t uid, uint32_t touid,
                                    const google::protobuf::Message* request,
                                    google::protobuf::Message* reply, bool need_login, int timeout_seconds,
                                    bool resend);

  // The close listener of an accepted link (I/O thread, session mutex held).
  void OnSessionClosed();

  // The session, shared; null before the first connect and after Stop.
  std::shared_ptr<ChatMsgSession> GetSession() const;
  MessageRootDispatcher& Dispatcher() { return dispatcher_; }
  ChatMsgOwner* Owner() const { return owner_; }
  // The byte written into the last header field of every frame (0).
  uint8_t ReservedHeaderByte() const { return reserved_; }

  // Accepted links: the id the peer listener gave, and the transfer it serves
  // (reported to the owner when the link closes).
  void SetPeerId(int peer_id);
  int PeerId() const;
  void SetTransferName(const std::string& name);

  // Multiplies every limit: request time-outs, the connect and close limits
  // and the owner's reconnect wait. 1.0 unless a test shortens them.
  void SetTimeoutScale(double scale);
  double TimeoutScale() const;
  std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) const;
  // The close limit before scaling (a setting; 2 s by default).
  void SetCloseLimit(std::chrono::milliseconds limit);

  // Tests: the last number handed out.
  void SetSeqForTesting(uint32_t last);

 private:
  struct ThreadDone;
  struct BytesField {  // a bytes field serialised after the message
    int number;
    const std::string* bytes;
  };
  std::unique_ptr<ChatMessageV1> BuildFrame(uint16_t cmdid, uint32_t seq, uint32_t uid, uint32_t touid,
                                            const google::protobuf::Message* message, int* result,
                                            const BytesField* tail = nullptr) const;
  // AsyncSend and AsyncSendWithBytes; `name` is logged with an exception.
  int SendOnly(uint16_t cmdid, uint32_t uid, uint32_t touid, const google::protobuf::Message* message,
               std::optional<uint32_t> seq, const BytesField* tail, const char* name);
  int CheckStatus();  // the owner's CheckLoginConnection, logged
  int LinkLost(uint16_t cmdid, uint32_t seq, bool check_login);  // the result when the link went
  bool Resolve(const std::string& host, const std::string& port, ChatMsgSession::Endpoints* endpoints,
               const char* name);
  std::shared_ptr<ChatMsgSession> CreateSessionLocked(boost::asio::io_context& io);  // lifecycle lock held
  std::shared_ptr<ChatMsgSession> ConnectLocked(const std::string& host, const std::string& port,
                                                const char* name);
  bool IsStopped() const;

  ChatMsgOwner* const owner_;
  boost::asio::io_context* const accepted_io_ = nullptr;  // accepted links only
  MessageRootDispatcher dispatcher_;
  const uint8_t reserved_ = 0;

  // Connect, reconnect and Stop take this one at a time (pool, thread).
  std::mutex lifecycle_mutex_;
  std::unique_ptr<IO_Service_Pool::io_service_pool> pool_;
  std::thread working_thread_;
  std::shared_ptr<ThreadDone> io_done_;

  mutable std::mutex state_mutex_;
  std::shared_ptr<ChatMsgSession> session_;  // guarded by state_mutex_
  bool stopped_ = false;                     // guarded by state_mutex_
  double timeout_scale_ = 1.0;               // guarded by state_mutex_
  std::chrono::milliseconds close_limit_ = kCloseLimit;  // guarded by state_mutex_

  std::mutex seq_mutex_;
  uint32_t seq_ = 0;  // guarded by seq_mutex_

  mutable std::mutex peer_mutex_;
  int peer_id_ = -1;           // guarded by peer_mutex_
  std::string transfer_name_;  // guarded by peer_mutex_
};

}  // namespace util
