/*
 * Turns a presence push into one notification whose list keeps the order of the push.
 */
#include "protocol/handlers/message_hander_user_status_change_notification_v1.h"

#include "records/notifications.h"
#include "wire/ChgStatusNotify.pb.h"

namespace util {

bool MessageHanderUserStatusChangeNotificationV1::HandleMessage(ChatMessagePtr frame) {
  return HandlePush<im::ChgStatusNotify>(owner_, frame, [](const im::ChgStatusNotify& push) {
    auto notification = std::make_shared<uiadaptor::UserStatusChangeNotification>();
    for (const im::UserStatus& entry : push.userstatus()) {
      uiadaptor::UserStatusData data;
      data.uid = entry.uid();
      data.platform = 0;
      // Every code other than 1 counts as not online: 1 gives 1, while 0, 2 or 7 all give 0.
      data.status = entry.status() == 1 ? 1 : 0;
      data.reason = entry.reason();
      notification->user_status_list.push_back(data);
    }
    return notification;
  });
}

}  // namespace util
