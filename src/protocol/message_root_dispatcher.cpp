/*
 * Matches received frames to blocked requests through two tables, each with its own mutex: one
 * leads from a received command to its send id and handler, the other holds the records of waiting
 * requests by seq. A request must add its record before it sends, or a quick reply finds nobody
 * waiting and goes to the handler instead. An entry leaves the seq table under the same lock that
 * completes it, so it cannot be completed twice.
 */
#include "protocol/message_root_dispatcher.h"

#include <exception>

#include "common/log_manager.h"

namespace util {

void MessageRootDispatcher::RegisterHandler(const MessageHanderPtr& handler) {
  if (!handler) return;
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  // emplace does not overwrite, so the first handler of an id stays. A push handler with 13 for
  // both ids simply maps 13 to itself.
  handlers_.emplace(handler->GetSendCmdId(), handler);
  recv_to_send_.emplace(handler->GetRecvCmdId(), handler->GetSendCmdId());
}

bool MessageRootDispatcher::Dispatch(ChatMessagePtr frame) {
  try {
    if (!frame) return false;
    WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::dispatch on pmsg cmdid : %d", int(frame->cmdid));
    uint16_t send_id = 0;
    bool registered = false;
    MessageHanderPtr handler;
    {
      // Held for the lookup only; the copied shared pointer keeps the handler alive once the lock
      // is released.
      std::lock_guard<std::mutex> lock(handlers_mutex_);
      if (handlers_.empty()) {
        WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::dispatch no dispatcher existed cmdid : %d",
                      int(frame->cmdid));
        return false;
      }
      WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::dispatch test if it's sync message");
      auto it = recv_to_send_.find(frame->cmdid);
      if (it != recv_to_send_.end()) {
        registered = true;
        send_id = it->second;
        auto h = handlers_.find(send_id);
        if (h != handlers_.end()) handler = h->second;
      }
    }
    // Decided before the seq table is searched: an unregistered command wakes no request, even
    // when its seq matches.
    if (!registered) {
      WriteLevelLog(LOG_LEVEL_DEBUG,
                    "MessageDispatcher::dispatch can't find dispatcher cmdid : %d, go to default "
                    "message handle",
                    int(frame->cmdid));
      HandleMessageDefault(std::move(frame));
      return true;
    }
    {
      WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::dispatch On sync message");
      std::lock_guard<std::mutex> lock(mutex_);
      WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::dispatch Obtain lock");
      auto it = waiting_.find(frame->seq);
      if (it != waiting_.end()) {
        WriteLevelLog(LOG_LEVEL_DEBUG,
                      "MessageDispatcher::cmd id dispatch  found cmdid = %d ,dispatch cmdid= %d",
                      int(send_id), int(it->second->SendCmdId()));
        // The seq alone is not enough, since a push may carry the number of a waiting request. If
        // request 17 waits on seq 5 and push 13 arrives with seq 5, send_id is 13, so the record
        // stays and the push goes to its handler.
        if (it->second->SendCmdId() == send_id) {
          WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::sync dispatch found");
          // Taken out of the map first, so that the record survives the erase and can still be
          // completed.
          MessageTransactionPtr record = std::move(it->second);
          waiting_.erase(it);
          WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::notify_one sync message(%p)",
                        static_cast<void*>(record.get()));
          // Completed under the map lock: a waiter that timed out and then
          // removes its entry sees either no reply yet or the whole reply.
          record->Complete(std::move(frame));
          return true;
        }
        WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::sync dispatch not found");
      }
    }
    WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::dispatch it could be async message");
    if (!handler) return false;
    WriteLevelLog(LOG_LEVEL_DEBUG, "find dispatcher");
    // Called with neither mutex held, so a handler may use the dispatcher without deadlock.
    return handler->HandleMessage(std::move(frame));
  } catch (const std::exception& e) {
    // Catching here keeps a throwing handler from ending the I/O loop; only the frame at hand is
    // lost.
    WriteLevelLog(LOG_LEVEL_ERROR, "%s,Exception: %s", "util::MessageRootDispatcher::Dispatch", e.what());
    return false;
  }
}

bool MessageRootDispatcher::HandleMessageDefault(ChatMessagePtr frame) {
  WriteLevelLog(LOG_LEVEL_WARNING, "MessageDispatcher::HandleMessageDefault Unreconized msg cmdid : %d",
                frame ? int(frame->cmdid) : 0);
  return true;
}

bool MessageRootDispatcher::AddSyncMsgContext(uint32_t seq, const MessageTransactionPtr& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  WriteLevelLog(LOG_LEVEL_DEBUG, "MessageDispatcher::AddSyncMsgContext seq : %d cmdid :%d", int(seq),
                int(record->SendCmdId()));
  auto it = waiting_.find(seq);
  if (it != waiting_.end()) {
    WriteLevelLog(LOG_LEVEL_WARNING,
                  "MessageDispatcher::AddSyncMsgContext,seq has already been found in the "
                  "queue,erease old one.... seq : %d cmdid :%d",
                  int(seq), int(it->second->SendCmdId()));
    // Needed because emplace would leave the old record in place and drop the new one.
    waiting_.erase(it);
  }
  waiting_.emplace(seq, record);
  return true;
}

void MessageRootDispatcher::RemoveSyncMsgContext(uint32_t seq, const MessageTransactionPtr& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waiting_.find(seq);
  // The comparison protects a newer request that took over the same seq: the older one's clean-up
  // must not remove its record.
  if (it != waiting_.end() && it->second == record) waiting_.erase(it);
}

void MessageRootDispatcher::ClearSyncMsgContexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : waiting_) entry.second->Complete(nullptr);
  waiting_.clear();
}

void MessageRootDispatcher::ConnectionLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_.empty())
    WriteLevelLog(LOG_LEVEL_WARNING, "MessageDispatcher::ConnectionLost %zu waiting request(s) lost their link",
                  waiting_.size());
  for (auto& entry : waiting_) entry.second->CompleteLost();
  waiting_.clear();
}

void MessageRootDispatcher::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set under the lock that also guards adding, so no record can slip in after the table is
  // emptied and wait for nothing.
  closed_ = true;
  for (auto& entry : waiting_) entry.second->Complete(nullptr);
  waiting_.clear();
}

void MessageRootDispatcher::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
}

size_t MessageRootDispatcher::WaitingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

}  // namespace util
