/*
 * Sends protobuf messages as numbered frames over one connection, either without waiting or
 * blocking the caller until the reply comes. SyncSendRecieve registers a record with the
 * dispatcher under the request's number, posts the frame to the session and waits on the record.
 * ConnectSync and ReConnectSync share ConnectLocked, which sets up the pool, the session and the
 * thread that runs the pool; Stop takes them down again. lifecycle_mutex_ keeps connecting and
 * teardown apart, while state_mutex_ is held briefly for the session pointer, the stopped flag and
 * the time limits. InitWithService instead puts a session on an io_context given from outside.
 */
#include "protocol/chat_msg_filter.h"

#include <cstring>
#include <exception>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

#include "common/log_manager.h"
#include "platform/crash/alt_stack.h"

namespace util {

using boost::asio::ip::tcp;
using google::protobuf::io::CodedOutputStream;

namespace {

const std::string& Stars(size_t n) {
  static const std::string s158(158, '*');
  static const std::string s61(61, '*');
  return n == 158 ? s158 : s61;
}

void LogBanner(const std::string& text) {
  WriteLevelLog(LOG_LEVEL_INFO, "\n%s\n%s%s%s\n%s\n", Stars(158).c_str(), Stars(61).c_str(), text.c_str(),
                Stars(61).c_str(), Stars(158).c_str());
}

}  // namespace

// Set by the working thread when the pool's loop has ended, so Stop can wait
// for it with a limit before joining.
struct ChatMsgFilter::ThreadDone {
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    cond.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate makes a Set that came before the wait count at once and ignores spurious
    // wake-ups; false means the limit passed with the thread not yet done.
    return cond.wait_for(lock, limit, [this] { return done; });
  }
};

ChatMsgFilter::ChatMsgFilter(ChatMsgOwner* owner) : owner_(owner) {}

ChatMsgFilter::ChatMsgFilter(boost::asio::io_context& io_service, ChatMsgOwner* owner)
    : owner_(owner), accepted_io_(&io_service) {}

ChatMsgFilter::~ChatMsgFilter() {
  // Joins the working thread, which uses the pool and the dispatcher and so has to end before they
  // are destroyed.
  Stop();
  // An accepted link's close report runs on the I/O thread under this lock.
  // Once its session is gone nothing else orders that report before this
  // release (a failed weak_ptr lock synchronises with nothing), so the lock
  // is taken once more: the report has finished before the memory goes.
  std::lock_guard<std::mutex> lock(peer_mutex_);
}

bool ChatMsgFilter::IsStopped() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return stopped_;
}

std::shared_ptr<ChatMsgSession> ChatMsgFilter::GetSession() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return session_;
}

void ChatMsgFilter::SetTimeoutScale(double scale) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  // Zero, a negative number and NaN all fall back to 1.0.
  timeout_scale_ = scale > 0 ? scale : 1.0;
}

double ChatMsgFilter::TimeoutScale() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return timeout_scale_;
}

// Takes state_mutex_ through TimeoutScale, so code that already holds that lock must not call it;
// CreateSessionLocked and Stop work out the same product in place. The fraction is cut off: 5 ms
// at scale 0.5 gives 2 ms.
std::chrono::milliseconds ChatMsgFilter::Scaled(std::chrono::milliseconds limit) const {
  const double scale = TimeoutScale();
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * scale));
}

void ChatMsgFilter::SetCloseLimit(std::chrono::milliseconds limit) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    close_limit_ = limit;
  }
  // Reached after the lock is released, since GetSession and Scaled both take it. A session
  // created later gets the stored limit from CreateSessionLocked.
  if (auto session = GetSession()) session->SetCloseLimit(Scaled(limit));
}

void ChatMsgFilter::SetSeqForTesting(uint32_t last) {
  std::lock_guard<std::mutex> lock(seq_mutex_);
  seq_ = last;
}

uint32_t ChatMsgFilter::NextSeq() {
  std::lock_guard<std::mutex> lock(seq_mutex_);
  // The number stays within 0 to 0x7FFFFFFF: after 0x7FFFFFFE comes 0x7FFFFFFF, and after that 0.
  // A larger value put in by SetSeqForTesting is followed by 0 as well.
  seq_ = seq_ > 0x7FFFFFFEu ? 0 : seq_ + 1;
  return seq_;
}

bool ChatMsgFilter::RegisterHandler(const MessageHanderPtr& handler) {
  dispatcher_.RegisterHandler(handler);
  return true;
}

void ChatMsgFilter::SetSessionKey(const void* bytes, size_t length) {
  // The key is handed to the present session and not kept here: without a session it is lost, and
  // one created later has to be given it again.
  if (auto session = GetSession()) session->SetSessionKey(std::string(static_cast<const char*>(bytes), length));
}

void ChatMsgFilter::SetPeerId(int peer_id) {
  std::lock_guard<std::mutex> lock(peer_mutex_);
  peer_id_ = peer_id;
}

int ChatMsgFilter::PeerId() const {
  std::lock_guard<std::mutex> lock(peer_mutex_);
  return peer_id_;
}

void ChatMsgFilter::SetTransferName(const std::string& name) {
  std::lock_guard<std::mutex> lock(peer_mutex_);
  transfer_name_ = name;
}

bool ChatMsgFilter::Resolve(const std::string& host, const std::string& port,
                            ChatMsgSession::Endpoints* endpoints, const char* name) {
  // A private io_context lets the blocking lookup work before the pool's loop is running.
  boost::asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  const auto results = resolver.resolve(host, port, ec);
  if (ec || results.empty()) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", name, ec ? ec.message().c_str() : "no address");
    return false;
  }
  endpoints->clear();
  for (const auto& entry : results) endpoints->push_back(entry.endpoint());
  return true;
}

std::shared_ptr<ChatMsgSession> ChatMsgFilter::CreateSessionLocked(boost::asio::io_context& io) {
  auto session = std::make_shared<ChatMsgSession>(io);
  // The dispatcher is set before session_ is published, so a thread that gets the session from
  // GetSession finds it already wired up.
  session->SetDispatcher(&dispatcher_);
  std::lock_guard<std::mutex> lock(state_mutex_);
  session->SetCloseLimit(std::chrono::milliseconds(
      static_cast<long long>(static_cast<double>(close_limit_.count()) * timeout_scale_)));
  session_ = session;
  return session;
}

// The common part of ConnectSync and ReConnectSync (lifecycle lock held):
// pool, resolution, session, working thread, connect.
std::shared_ptr<ChatMsgSession> ChatMsgFilter::ConnectLocked(const std::string& host, const std::string& port,
                                                             const char* name) {
  // On a reconnect the pool, the session and the thread are normally there already and are used
  // again; just the lookup and Connect are repeated. A failed lookup returns before a session or a
  // thread is made.
  if (!pool_) pool_ = std::make_unique<IO_Service_Pool::io_service_pool>(1);
  ChatMsgSession::Endpoints endpoints;
  if (!Resolve(host, port, &endpoints, name)) return nullptr;
  std::shared_ptr<ChatMsgSession> session = GetSession();
  if (!session) session = CreateSessionLocked(pool_->get_io_service());
  if (!working_thread_.joinable() && !Run()) return nullptr;
  // Connect closes the previous socket first.
  if (session->Connect(endpoints, Scaled(kConnectLimit)) != 0) return nullptr;
  return session;
}

bool ChatMsgFilter::ConnectSync(const std::string& host, const std::string& port) {
  static const char kName[] = "util::ChatMsgFilter::ConnectSync";
  LogBanner("ConnectSync: hostname:" + host + ", portnum:" + port);
  try {
    std::lock_guard<std::mutex> life(lifecycle_mutex_);
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      // Together with dispatcher_.Open this undoes what Stop did, so a stopped filter can be
      // connected again. It happens under the lifecycle lock, hence not in the middle of a Stop's
      // teardown.
      stopped_ = false;
    }
    dispatcher_.Open();
    std::shared_ptr<ChatMsgSession> session = ConnectLocked(host, port, kName);
    if (!session) return false;
    std::string ip, local_port;
    if (session->GetLocalEndpoint(&ip, &local_port))
      LogBanner("connect success: local ip:" + ip + ", local portnum:" + local_port);
    return true;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", kName, e.what());
    return false;
  }
}

bool ChatMsgFilter::ReConnectSync(const std::string& host, const std::string& port) {
  static const char kName[] = "util::ChatMsgFilter::ReConnectSync";
  LogBanner("ConnectSync: hostname:" + host + ", portnum:" + port);
  try {
    std::lock_guard<std::mutex> life(lifecycle_mutex_);
    // Unlike ConnectSync this leaves stopped_ as it is. Stop sets the flag before it waits for the
    // lifecycle lock, so a reconnect that gets the lock in between gives up here and does not
    // bring the connection back.
    if (IsStopped()) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: the filter is stopped", kName);
      return false;
    }
    return ConnectLocked(host, port, kName) != nullptr;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", kName, e.what());
    return false;
  }
}

bool ChatMsgFilter::InitWithService() {
  LogBanner("ChatMsgFilter: init service");
  try {
    if (!accepted_io_) return false;
    std::lock_guard<std::mutex> life(lifecycle_mutex_);
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      stopped_ = false;
    }
    CreateSessionLocked(*accepted_io_);
    return true;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", "util::ChatMsgFilter::InitWithService", e.what());
    return false;
  }
}

bool ChatMsgFilter::Run() {
  try {
    if (!pool_ || working_thread_.joinable()) return false;
    pool_->reset();
    // A new object for each start, so the done flag of an earlier run cannot satisfy a later Stop.
    io_done_ = std::make_shared<ThreadDone>();
    IO_Service_Pool::io_service_pool* pool = pool_.get();
    std::shared_ptr<ThreadDone> done = io_done_;
    // The lambda shares ownership of done but holds the pool by plain pointer, so pool_ must not
    // be released before this thread is joined; Stop keeps that order.
    working_thread_ = std::thread([pool, done] {
      (void)platform::InstallAltSignalStack();  // a crash here is reported too
      try {
        // An exception leaving a thread's function would end the process. Once it is caught, the
        // code goes on to Set, and Stop need not wait out its limit.
        pool->run();
      } catch (const std::exception& e) {
        WriteLevelLog(LOG_LEVEL_ERROR, "%s: Exception: %s", "util::ChatMsgFilter::Run", e.what());
      }
      done->Set();
    });
    return true;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: Exception: %s", "util::ChatMsgFilter::Run", e.what());
    return false;
  }
}

bool ChatMsgFilter::Stop() {
  static const char kName[] = "util::ChatMsgFilter::Stop";
  try {
    // First what must not wait: cancel the waiters, refuse new requests and
    // end a connect in progress, so a reconnect holding the lifecycle lock
    // lets go quickly.
    std::shared_ptr<ChatMsgSession> session;
    std::chrono::milliseconds close_limit;
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      stopped_ = true;
      session = session_;
      close_limit = std::chrono::milliseconds(
          static_cast<long long>(static_cast<double>(close_limit_.count()) * timeout_scale_));
    }
    dispatcher_.Close();
    if (session) {
      session->Shutdown();
      session->SafeCloseSocket();
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_pchatmsgSession closed", kName);
    }

    std::lock_guard<std::mutex> life(lifecycle_mutex_);
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      session = std::move(session_);
      session_.reset();
    }
    if (session) {  // one a reconnect created meanwhile
      session->Shutdown();
      session->SafeCloseSocket();
    }
    if (pool_) {
      pool_->release_work();
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_piospool.work_.clear", kName);
    }
    if (working_thread_.joinable()) {
      // The limit covers handlers still at work after release_work, and the loop is stopped here
      // just when it passes. With a limit of 3000 ms and a loop that ends after 200 ms, the wait
      // lasts about 200 ms.
      if (!io_done_->WaitFor(close_limit)) {
        WriteLevelLog(LOG_LEVEL_WARNING, "%s : I/O thread busy after %lld ms, stopping its loop", kName,
                      static_cast<long long>(close_limit.count()));
        pool_->stop();
      }
      // Waits without a limit, and a thread cannot join itself, so Stop must not be called from
      // the working thread.
      working_thread_.join();
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_pworkingThread end", kName);
    }
    if (session) {
      // A sender may still hold the session: it stays, without its socket.
      if (pool_) session->ReleaseIo();
      // Drops this reference after ReleaseIo and before pool_ goes: a session made by
      // ConnectLocked was built on the pool's io_context, and a sender's own reference can outlast
      // that pool.
      session.reset();
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_pchatmsgSession end", kName);
    }
    if (pool_) {
      pool_->stop();
      pool_.reset();
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_piospool end", kName);
    }
    return true;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", kName, e.what());
    return false;
  }
}

// Builds a frame whose header and buffered body share one allocation. A null message gives a
// header alone; a refused message gives null with the code in *result. With a tail, the frame
// points into tail->bytes, so that string must stay alive and unchanged until the frame is handed
// on.
std::unique_ptr<ChatMessageV1> ChatMsgFilter::BuildFrame(uint16_t cmdid, uint32_t seq, uint32_t uid,
                                                         uint32_t touid, const google::protobuf::Message* message,
                                                         int* result, const BytesField* tail) const {
  auto frame = std::make_unique<ChatMessageV1>();
  frame->version = 1;
  frame->cmdid = cmdid;
  frame->seq = seq;
  frame->encrypt = 1;
  frame->uid = uid;
  frame->touid = touid;
  frame->reserved = reserved_;
  frame->header_included = 1;
  *result = 0;
  if (message) {
    const size_t head_size = message->ByteSizeLong();
    // The tail field: its tag (wire type 2, length-delimited) and length in
    // the buffer, then the bytes, borrowed.
    const uint32_t tag = tail ? static_cast<uint32_t>(tail->number) << 3 | 2u : 0;
    // Field 3 with 300 bytes: the tag is 3 << 3 | 2 = 26, one byte, and the length takes two, so
    // the prefix is 3 bytes. Behind a 10-byte head the buffer then holds 13 body bytes and bodylen
    // ends as 313. The receiver can parse this as one message, as protobuf accepts fields in any
    // order.
    const size_t prefix_size =
        tail ? CodedOutputStream::VarintSize32(tag) + CodedOutputStream::VarintSize64(tail->bytes->size()) : 0;
    const size_t tail_size = tail ? tail->bytes->size() : 0;
    const size_t size = head_size + prefix_size + tail_size;
    if (CheckSendBodyLength(size) != 0) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s: body of %zu bytes for command %u is too large", "util::ChatMsgFilter",
                    size, unsigned(cmdid));
      *result = kNotSerialisable;
      return nullptr;
    }
    // A message missing a required field is refused here, not by the runtime.
    // Serialised straight into the frame's body.
    frame->bodylen = static_cast<uint32_t>(head_size + prefix_size);
    // AllocateBody sizes the buffer from bodylen, so bodylen first counts the buffered part alone;
    // BorrowTail raises it to the whole.
    frame->AllocateBody();
    if (!message->IsInitialized() || frame->BodySize() != head_size + prefix_size ||
        !message->SerializeToArray(frame->Body(), static_cast<int>(head_size))) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s: command %u cannot be serialised", "util::ChatMsgFilter", unsigned(cmdid));
      *result = kNotSerialisable;
      return nullptr;
    }
    if (tail) {
      uint8_t* p = CodedOutputStream::WriteVarint32ToArray(tag, frame->Body() + head_size);
      CodedOutputStream::WriteVarint64ToArray(tail->bytes->size(), p);
      frame->BorrowTail(tail->bytes->data(), tail_size);
    }
  }
  // Comes last, because BorrowTail changes bodylen, which the header carries.
  frame->EncodeHeader();
  return frame;
}

int ChatMsgFilter::AsyncSend(uint16_t cmdid, uint32_t uid, uint32_t touid,
                             const google::protobuf::Message* message, std::optional<uint32_t> seq) {
  return SendOnly(cmdid, uid, touid, message, seq, nullptr, "util::ChatMsgFilter::AsyncSend");
}

int ChatMsgFilter::SendOnly(uint16_t cmdid, uint32_t uid, uint32_t touid, const google::protobuf::Message* message,
                            std::optional<uint32_t> seq, const BytesField* tail, const char* name) {
  try {
    std::shared_ptr<ChatMsgSession> session = GetSession();
    if (!session || !session->IsConnected()) return kNoReply;
    int result = 0;
    std::unique_ptr<ChatMessageV1> frame =
        BuildFrame(cmdid, seq ? *seq : NextSeq(), uid, touid, message, &result, tail);
    if (!frame) return result;
    session->PostWrite(std::move(frame));
    // 0 says the frame was handed to the session, not that it was sent or answered.
    return 0;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", name, e.what());
    return 1;
  }
}

int ChatMsgFilter::AsyncSendWithBytes(uint16_t cmdid, uint32_t uid, uint32_t touid,
                                      const google::protobuf::Message& head, int field_number,
                                      const std::string& bytes, std::optional<uint32_t> seq) {
  const BytesField tail{field_number, &bytes};
  return SendOnly(cmdid, uid, touid, &head, seq, &tail, "util::ChatMsgFilter::AsyncSendWithBytes");
}

int ChatMsgFilter::CheckStatus() {
  WriteLevelLog(LOG_LEVEL_DEBUG,
                " ChatMsgFilter::SyncSendRecieve this message should call by success logon, check login status");
  // owner_ is not tested here or in LinkLost: both rely on check_login, which is false without an
  // owner.
  const int status = owner_->CheckLoginConnection();
  WriteLevelLog(LOG_LEVEL_DEBUG, " ChatMsgFilter::SyncSendRecieve login_status=  %d", status);
  return status;
}

// The link closed before the reply came. The request is not sent again: the
// server may have taken it before it closed (a second 1101 would be a second
// chat message). A signed-in request gives the code of a time-out after the
// connection dropped, at once, and the owner learns of the loss as its
// status check would have after the time-out, without waiting for the
// reconnect; any other request gives up as when its tries are used.
int ChatMsgFilter::LinkLost(uint16_t cmdid, uint32_t seq, bool check_login) {
  WriteLevelLog(LOG_LEVEL_WARNING, "%s: connection lost while command %u seq %u waited for its reply",
                "util::ChatMsgFilter::SyncSendRecieve", unsigned(cmdid), unsigned(seq));
  if (!check_login) return kNoReply;
  owner_->OnRequestLinkLost();
  return kTimeoutDisconnected;
}

int ChatMsgFilter::SyncSendRecieve(uint16_t cmdid, uint32_t uid, uint32_t touid,
                                   const google::protobuf::Message* request, google::protobuf::Message* reply,
                                   bool need_login, int timeout_seconds, bool resend) {
  static const char kName[] = "util::ChatMsgFilter::SyncSendRecieve";
  try {
    if (IsStopped()) return kNoReply;
    if (need_login && uid == 0) return kNotSerialisable;
    const bool check_login = need_login && owner_ != nullptr;
    // Drawn once ahead of the loop, so a resend carries the number of the first try.
    const uint32_t seq = NextSeq();
    // Counts down for requests without a status check. For the others a time-out either returns or
    // sets tries back to the full number, so their limit is reconnect_cycles.
    int tries = kRequestTries;
    int reconnect_cycles = 0;  // time-outs while online that reset the connection
    int offline_wakes = 0;     // reconnects woken from the offline status
    while (tries > 0) {
      if (check_login) {
        const int status = CheckStatus();
        if (status == bussiness::CONNECTION_STATUS_RECONNECTING) return kReconnecting;
        if (status == bussiness::CONNECTION_STATUS_LOGGED_OUT) return kLoggedOut;
        if (status == bussiness::CONNECTION_STATUS_OFFLINE) {
          if (!resend) return kOffline;
          if (!owner_->HasBackgroundThreadUtil()) {
            WriteLevelLog(LOG_LEVEL_ERROR,
                          "Exception: socket is disconnected, but send message routine will rise socket "
                          "reconnection thread, but m_ptr_background_thread_util is null ,fun:%s",
                          kName);
            return kOffline;
          }
          // Bounded: a server that keeps refusing must not hold the caller.
          if (++offline_wakes > kMaxReconnectCycles) return kOffline;
          WriteLevelLog(LOG_LEVEL_DEBUG,
                        " ChatMessageRoutines::CheckLoginConnection socket is disconnected, but send message "
                        "routine will rise socket reconnection thread");
          // Going round again uses up no try. offline_wakes bounds this path: kMaxReconnectCycles
          // wakes are allowed, and the next offline status returns kOffline.
          owner_->WakeUpAutoReConnect();
          continue;
        }
        if (status != bussiness::CONNECTION_STATUS_ONLINE) return kNoReply;
      }
      if (IsStopped()) return kNoReply;
      // Fetched on each pass, since Stop can take the session away between tries.
      std::shared_ptr<ChatMsgSession> session = GetSession();
      if (!session) return kNoReply;
      int built = 0;
      std::unique_ptr<ChatMessageV1> frame = BuildFrame(cmdid, seq, uid, touid, request, &built);
      if (!frame) return built;
      auto record = std::make_shared<MessageTransactionBase>(cmdid);
      // Registered before the frame is posted; otherwise a fast reply could arrive with no record
      // waiting for it.
      if (!dispatcher_.AddSyncMsgContext(seq, record)) return kNoReply;  // stopping
      if (!session->PostWrite(std::move(frame))) {
        // The link is already down: nothing went out, nothing can answer.
        dispatcher_.RemoveSyncMsgContext(seq, record);
        record->CompleteLost();
      }
      session.reset();  // not held across the wait

      ChatMessagePtr answer;
      bool complete = record->WaitFor(Scaled(std::chrono::seconds(timeout_seconds)), &answer);
      if (!complete) {
        WriteLevelLog(LOG_LEVEL_DEBUG, " ChatMsgFilter:: timed_wait time out.");
        // The record is taken out before the last look at it; the other way round, a reply landing
        // between the two steps would go unnoticed.
        dispatcher_.RemoveSyncMsgContext(seq, record);
        // A reply stored while the wait ended is taken, never resent.
        complete = record->TryTake(&answer);
      }
      if (complete) {
        WriteLevelLog(LOG_LEVEL_DEBUG, " ChatMsgFilter:: timed_wait singal come, go process.");
        // A record can complete without an answer. Lost tells a broken link from another ending,
        // such as Stop cancelling the waiters, which gives kNoReply.
        if (!answer) return record->Lost() ? LinkLost(cmdid, seq, check_login) : kNoReply;
        // A message with no field set serialises to zero bytes, so an empty body is a valid
        // answer; reply then keeps what it held.
        if (answer->BodySize() > 0 && reply) {
          if (!reply->ParseFromArray(answer->Body(), static_cast<int>(answer->BodySize()))) return kReplyNotParsed;
        }
        return kProtocolOk;
      }
      --tries;
      if (!check_login) continue;

      // Tells a link that dropped during the wait from one that looks alive but stays silent; just
      // the second goes on to the reset below.
      if (CheckStatus() != bussiness::CONNECTION_STATUS_ONLINE) return kTimeoutDisconnected;
      WriteLevelLog(LOG_LEVEL_WARNING,
                    "%s: socketed is connected but may corrupted, service is not responding, close socket and "
                    "reconnect again",
                    kName);
      if (!owner_->HasBackgroundThreadUtil()) {
        WriteLevelLog(LOG_LEVEL_ERROR,
                      "Exception: socket not connected should be reconnect, but m_ptr_background_thread_util is "
                      "null ,fun:%s",
                      kName);
        return kTimeoutOnline;
      }
      WriteLevelLog(LOG_LEVEL_DEBUG,
                    " ChatMessageRoutines::CheckLoginConnection socketed is connected but may corrupted,  should "
                    "wake up auto reconnect thread");
      // Done before resend is looked at, so a request that is not repeated still reports the
      // silent connection and wakes the reconnect for later ones.
      owner_->OnConnectionClosed();
      owner_->WakeUpAutoReConnect();
      if (!resend) return kTimeoutOnline;
      // The count goes up before the comparison, so the time-out numbered kMaxReconnectCycles
      // returns. Were the limit 2, the first time-out would lead to a resend and the second would
      // end the request.
      if (++reconnect_cycles >= kMaxReconnectCycles) return kTimeoutOnline;
      WriteLevelLog(LOG_LEVEL_DEBUG,
                    " ChatMessageRoutines::CheckLoginConnection socketed is connected but may corrupted, resent "
                    "when socket corrption is set to 1, go resent again");
      tries = kRequestTries;
    }
    return kNoReply;
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s:Exception: %s", kName, e.what());
    return kNoReply;
  }
}

void ChatMsgFilter::OnSessionClosed() {
  std::lock_guard<std::mutex> lock(peer_mutex_);
  if (peer_id_ == -1) return;
  if (owner_ && owner_->HasBackgroundThreadUtil() && !transfer_name_.empty()) {
    owner_->AddClosedDirectConnection(transfer_name_);
    transfer_name_.clear();
  }
  // peer_mutex_ is held during the owner's calls, so the owner must not call PeerId, SetPeerId or
  // SetTransferName on this filter from them, nor destroy it there: the destructor takes the same
  // lock.
  if (owner_) owner_->RemovePeerSession(peer_id_);
  peer_id_ = -1;
}

}  // namespace util
