// Presence push (13): status changes of users, not acknowledged. An entry
// that names the signed-in user as not online signs the client out (the
// business layer decides that).
#pragma once

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderUserStatusChangeNotificationV1 : public PushHander<13, 13> {
 public:
  explicit MessageHanderUserStatusChangeNotificationV1(ChatMsgOwner* owner) : PushHander(owner) {}

  // I/O thread. An empty body is ignored and one that does not parse is
  // dropped; otherwise a notification (type 13) with one entry per change,
  // status reduced to 1 (online) or 0, goes to the owner. Always true.
  bool HandleMessage(ChatMessagePtr frame) override;
};

}  // namespace util
