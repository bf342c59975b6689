// Push 1101 (a message from another user) and its acknowledgement 1102.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace im {
class MsgData;
}  // namespace im

namespace util {

class MessageHanderMessageNotificationV1 : public PushHander<1102, 1101> {
 public:
  using PushHander::PushHander;

  // I/O thread: hands a MessageDataNotification to the owner. A push that
  // does not parse or has no msg_id is dropped, and so never acknowledged.
  bool HandleMessage(ChatMessagePtr frame) override;

  // The notification of one push; null for a push without msg_id.
  static uiadaptor::NotificationPtr BuildNotification(const im::MsgData& push);

  // Any thread: queues 1102 under the push's seq with code 0, "success", the
  // ids and the read flag (0 or 1), and no time or previous id. 0 once
  // queued, -995 when not serialisable, -997 without connection.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter* filter, uint32_t uid, uint32_t touid,
                                            int session_id, int msg_id, int is_readed, uint32_t seq);
};

}  // namespace util
