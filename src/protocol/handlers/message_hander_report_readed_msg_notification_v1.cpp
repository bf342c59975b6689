/*
 * Turns a pushed read position into a notification for the owner and builds the acknowledgement,
 * which is a separate call that needs the push's seq.
 */
#include "protocol/handlers/message_hander_report_readed_msg_notification_v1.h"

#include "records/notifications.h"
#include "wire/SessionMsg.pb.h"

namespace util {

bool MessageHanderReportReadedMsgNotificationV1::HandleMessage(ChatMessagePtr frame) {
  return HandlePush<im::ReportReadedMsgReq>(
      owner_, frame, [](const im::ReportReadedMsgReq& push) { return BuildNotification(push); });
}

uiadaptor::NotificationPtr MessageHanderReportReadedMsgNotificationV1::BuildNotification(
    const im::ReportReadedMsgReq& push) {
  // Without msg_id there is no position to report, and the null result makes the push be dropped
  // instead of passing on message id 0.
  if (!push.has_msg_id()) return nullptr;
  auto notification = std::make_shared<uiadaptor::MessageReadedReportNotification>();
  notification->session_id = static_cast<int>(push.session_id());
  notification->latest_readed_message_id = static_cast<int>(push.msg_id());
  return notification;
}

int MessageHanderReportReadedMsgNotificationV1::AsyncSendMessage(ChatMsgFilter* filter, uint32_t uid,
                                                                 uint32_t seq) {
  im::ReportReadedMsgRsp answer;
  SetSuccess(&answer);
  return SendAcknowledgement(filter, kSend, uid, 0, seq, answer);
}

}  // namespace util
