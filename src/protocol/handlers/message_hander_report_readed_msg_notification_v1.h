// Push 1107 (a session's read position, from another client of the same
// user) and its acknowledgement 1108.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace im {
class ReportReadedMsgReq;
}  // namespace im

namespace util {

class MessageHanderReportReadedMsgNotificationV1 : public PushHander<1108, 1107> {
 public:
  using PushHander::PushHander;

  // I/O thread: hands a MessageReadedReportNotification (type 1108) to the
  // owner; a report that does not parse or has no msg_id is dropped.
  bool HandleMessage(ChatMessagePtr frame) override;

  static uiadaptor::NotificationPtr BuildNotification(const im::ReportReadedMsgReq& push);

  // Any thread: queues 1108 (code 0, "success", touid 0) under the push's seq.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter* filter, uint32_t uid, uint32_t seq);
};

}  // namespace util
