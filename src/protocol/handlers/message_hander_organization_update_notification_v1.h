// Push 50: organisation changes, merged onto the records the owner's caches
// hold so that fields the server leaves out keep their known values. Never
// answered (51 is never sent).
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/message_hander_base.h"

namespace im {
class OrganizationUpdateNotify;
}  // namespace im

namespace uiadaptor {
class ServerOrgnazationChangeNotification;
}  // namespace uiadaptor

namespace util {

class ChatMsgOwner;

class MessageHanderOrganizationUpdateNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 51;
  static constexpr uint16_t kRecvCmdId = 50;

  // The owner outlives the handler; its caches are read, never changed.
  explicit MessageHanderOrganizationUpdateNotificationV1(ChatMsgOwner* owner) : owner_(owner) {}

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // I/O thread: hands up a ServerOrgnazationChangeNotification when at least
  // one entry remains after the merge. Always true.
  bool HandleMessage(ChatMessagePtr frame) override;

  // The merge: members without opt_type, departments without pid and entries
  // with neither company nor member nor department are left out.
  static void Merge(const im::OrganizationUpdateNotify& push, ChatMsgOwner* owner,
                    uiadaptor::ServerOrgnazationChangeNotification& notification);

 private:
  ChatMsgOwner* owner_;
};

}  // namespace util
