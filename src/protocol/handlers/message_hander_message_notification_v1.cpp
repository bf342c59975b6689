#include "protocol/handlers/message_hander_message_notification_v1.h"

#include "common/log_manager.h"
#include "protocol/handlers/message_records.h"
#include "protocol/request_steps.h"
#include "records/notifications.h"
#include "wire/SessionMsg.pb.h"

namespace util {

bool MessageHanderMessageNotificationV1::HandleMessage(ChatMessagePtr frame) {
  im::MsgData push;
  if (!ParsePush(*frame, push) || !push.has_msg_id()) return true;
  auto notification = std::make_shared<uiadaptor::MessageDataNotification>();
  SetPushOrigin(*frame, *notification);
  FillReceivedMsgData(push, true, notification->msg_data);
  HandUp(owner_, notification);
  return true;
}

int MessageHanderMessageNotificationV1::AsyncSendMessage(ChatMsgFilter& filter, int uid, int touid,
                                                         int session_id, int msg_id, int is_readed,
                                                         uint32_t seq) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter uid : %d touid : %d session_id : %d msg_id : %d isread : %d",
                "util::MessageHanderMessageNotificationV1::AsyncSendMessage", uid, touid, session_id,
                msg_id, is_readed);
  im::MsgDataRsp answer;
  answer.set_ret_code(0);
  answer.set_ret_message("success");
  answer.set_session_id(static_cast<uint32_t>(session_id));
  answer.set_msg_id(static_cast<uint32_t>(msg_id));
  answer.set_is_readed(static_cast<uint32_t>(is_readed));
  return SendAnswer(filter, kSendCmdId, static_cast<uint32_t>(uid), static_cast<uint32_t>(touid),
                    answer, seq);
}

}  // namespace util
