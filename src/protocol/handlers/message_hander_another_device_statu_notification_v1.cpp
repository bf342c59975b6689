/*
 * Passes on a pushed status of the account's own session elsewhere as a notification record.
 * HandlePush takes the frame and the lambda only maps wire fields to record fields.
 */
#include "protocol/handlers/message_hander_another_device_statu_notification_v1.h"

#include "records/notifications.h"
#include "wire/ChgStatusNotify.pb.h"

namespace util {

bool MessageHanderAnotherDeviceStatuNotificationV1::HandleMessage(ChatMessagePtr frame) {
  return HandlePush<im::AnotherStatusNotify>(owner_, frame, [](const im::AnotherStatusNotify& push) {
    auto notification = std::make_shared<uiadaptor::AnotherDeviceStatusNotification>();
    const im::ClientStatus& status = push.clientstatus();
    notification->user_status.uid = static_cast<int>(status.uid());
    notification->user_status.platform = static_cast<int>(status.platform());
    // Every value but 1 collapses to 0: a wire status of 2 arrives as 0, whereas the presence poll
    // hands on the raw number.
    notification->user_status.status = status.status() == 1 ? 1 : 0;
    notification->user_status.reason = 0;
    return notification;
  });
}

}  // namespace util
