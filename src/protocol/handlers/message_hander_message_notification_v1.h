// Push 1101 (a message from another user) and its acknowledgement 1102.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/message_hander_base.h"

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

class MessageHanderMessageNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1102;
  static constexpr uint16_t kRecvCmdId = 1101;

  // The owner outlives the handler (it owns the connection and its handlers).
  explicit MessageHanderMessageNotificationV1(ChatMsgOwner* owner) : owner_(owner) {}

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // I/O thread: builds a MessageDataNotification and hands it to the owner. A
  // push that does not parse or has no msg_id is dropped (and so never
  // acknowledged). Always true.
  bool HandleMessage(ChatMessagePtr frame) override;

  // Any thread: queues 1102 under the push's seq with code 0, "success", the
  // ids and the read flag (0 or 1). 0 once queued, -995 when not serialisable.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter& filter, int uid, int touid,
                                            int session_id, int msg_id, int is_readed,
                                            uint32_t seq);

 private:
  ChatMsgOwner* owner_;
};

}  // namespace util
