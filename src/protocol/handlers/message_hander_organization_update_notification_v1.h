// Push 50: organisation changes, merged onto the records the owner's caches
// hold so that fields the server leaves out keep their known values. Never
// answered (51 is never sent).
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace im {
class OrganizationUpdateNotify;
}  // namespace im

namespace uiadaptor {
class ServerOrgnazationChangeNotification;
}  // namespace uiadaptor

namespace util {

class MessageHanderOrganizationUpdateNotificationV1 : public PushHander<51, 50> {
 public:
  using PushHander::PushHander;

  // I/O thread: hands up a ServerOrgnazationChangeNotification (source_id
  // and seq 0) when at least one entry remains after the merge. The owner's
  // caches are read, never changed.
  bool HandleMessage(ChatMessagePtr frame) override;

  // The merge: members without opt_type, departments without pid, and
  // entries with neither company nor member nor department are left out. A
  // bad piece of an id list is skipped with a WARNING. `owner` may be null.
  static void Merge(const im::OrganizationUpdateNotify& push, ChatMsgOwner* owner,
                    uiadaptor::ServerOrgnazationChangeNotification* notification);
};

}  // namespace util
