// Routes every received frame of one connection: to the blocking request that
// waits for it (same seq, and the frame's command maps to the request's send
// id), else to the handler registered for its command, else to the default.
// Dispatch runs on the connection's I/O thread; the rest on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "protocol/message_hander_base.h"
#include "protocol/message_transaction.h"

namespace util {

class MessageRootDispatcher {
 public:
  MessageRootDispatcher() = default;
  virtual ~MessageRootDispatcher() = default;
  MessageRootDispatcher(const MessageRootDispatcher&) = delete;
  MessageRootDispatcher& operator=(const MessageRootDispatcher&) = delete;

  // Files the handler under its send id and maps its receive id to that send
  // id; an id already present keeps its first entry.
  void RegisterHandler(const MessageHanderPtr& handler);

  // Routes one frame; the answer does not stop the reader.
  virtual bool Dispatch(ChatMessagePtr frame);
  // A frame whose command nobody registered: logged at WARNING and dropped.
  virtual bool HandleMessageDefault(ChatMessagePtr frame);

  // Registers the wait record of a request under its seq, replacing (without
  // waking) an older one. False, and nothing registered, while closed.
  [[nodiscard]] bool AddSyncMsgContext(uint32_t seq, const MessageTransactionPtr& record);
  // Removes the entry of `seq` when it is `record`.
  void RemoveSyncMsgContext(uint32_t seq, const MessageTransactionPtr& record);
  // Completes every waiting record without a reply (its request gives -997).
  void ClearSyncMsgContexts();
  // The link closed under the waiting records (the peer closed it, or a read
  // or write failed): every one is completed as lost, so its request fails
  // at once instead of running out its time-out. I/O thread, with the
  // session mutex held.
  void ConnectionLost();
  // Closed: ClearSyncMsgContexts, and every later AddSyncMsgContext is refused
  // until Open. Used while the filter stops.
  void Close();
  void Open();

  // Number of waiting records (tests and diagnostics).
  size_t WaitingCount() const;

 private:
  mutable std::mutex handlers_mutex_;  // registration against lookups
  std::unordered_map<uint16_t, uint16_t> recv_to_send_;
  std::unordered_map<uint16_t, MessageHanderPtr> handlers_;

  mutable std::mutex mutex_;  // the seq map and the closed flag
  std::unordered_map<uint32_t, MessageTransactionPtr> waiting_;
  bool closed_ = false;
};

}  // namespace util
