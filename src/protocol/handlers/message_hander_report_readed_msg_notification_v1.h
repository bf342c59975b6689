// Push 1107 (a session's read position, from another client of the user) and
// its acknowledgement 1108.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/message_hander_base.h"

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

class MessageHanderReportReadedMsgNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1108;
  static constexpr uint16_t kRecvCmdId = 1107;

  // The owner outlives the handler.
  explicit MessageHanderReportReadedMsgNotificationV1(ChatMsgOwner* owner) : owner_(owner) {}

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // I/O thread: builds a MessageReadedReportNotification (type 1108) and hands
  // it to the owner; a report that does not parse is dropped. Always true.
  bool HandleMessage(ChatMessagePtr frame) override;

  // Any thread: queues 1108 (code 0, "success", touid 0) under the push's seq.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter& filter, int uid, uint32_t seq);

 private:
  ChatMsgOwner* owner_;
};

}  // namespace util
