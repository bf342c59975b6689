// Other-device push (36): the signed-in account's status on another device,
// not acknowledged.
#pragma once

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderAnotherDeviceStatuNotificationV1 : public PushHander<36, 36> {
 public:
  explicit MessageHanderAnotherDeviceStatuNotificationV1(ChatMsgOwner* owner) : PushHander(owner) {}

  // I/O thread. An empty body is ignored and one that does not parse is
  // dropped; otherwise a notification (type 36) with the account, the
  // device's platform and its status reduced to 1 (online) or 0 goes to the
  // owner. Always true.
  bool HandleMessage(ChatMessagePtr frame) override;
};

}  // namespace util
