/*
 * Turns a pushed chat message into a notification for the owner, and later queues the
 * acknowledgement for it. The two halves share no state: whoever acknowledges passes back the ids
 * and the push's seq.
 */
#include "protocol/handlers/message_hander_message_notification_v1.h"

#include "protocol/handlers/message_records.h"
#include "records/notifications.h"
#include "wire/SessionMsg.pb.h"

namespace util {

bool MessageHanderMessageNotificationV1::HandleMessage(ChatMessagePtr frame) {
  return HandlePush<im::MsgData>(owner_, frame, [](const im::MsgData& push) { return BuildNotification(push); });
}

uiadaptor::NotificationPtr MessageHanderMessageNotificationV1::BuildNotification(const im::MsgData& push) {
  if (!push.has_msg_id()) return nullptr;
  auto notification = std::make_shared<uiadaptor::MessageDataNotification>();
  // The record is filled in place inside the notification, which HandlePush gets as the callback's
  // result.
  FillReceivedMsgData(push, true, notification->msg_data);
  return notification;
}

int MessageHanderMessageNotificationV1::AsyncSendMessage(ChatMsgFilter* filter, uint32_t uid, uint32_t touid,
                                                         int session_id, int msg_id, int is_readed,
                                                         uint32_t seq) {
  // The ids are printed as signed numbers, so a uid of 2147483648 or more shows up negative in the
  // log.
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter uid : %d touid : %d session_id : %d msg_id : %d isread : %d",
                "util::MessageHanderMessageNotificationV1::AsyncSendMessage", static_cast<int>(uid),
                static_cast<int>(touid), session_id, msg_id, is_readed);
  im::MsgDataRsp answer;
  SetSuccess(&answer);
  answer.set_session_id(static_cast<uint32_t>(session_id));
  answer.set_msg_id(static_cast<uint32_t>(msg_id));
  answer.set_is_readed(static_cast<uint32_t>(is_readed));
  // Reusing the push's seq ties this acknowledgement to that push.
  return SendAcknowledgement(filter, kSend, uid, touid, seq, answer);
}

}  // namespace util
