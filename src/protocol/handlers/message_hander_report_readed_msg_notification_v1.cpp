#include "protocol/handlers/message_hander_report_readed_msg_notification_v1.h"

#include "protocol/request_steps.h"
#include "records/notifications.h"
#include "wire/SessionMsg.pb.h"

namespace util {

bool MessageHanderReportReadedMsgNotificationV1::HandleMessage(ChatMessagePtr frame) {
  im::ReportReadedMsgReq push;
  if (!ParsePush(*frame, push) || !push.has_msg_id()) return true;
  auto notification = std::make_shared<uiadaptor::MessageReadedReportNotification>();
  SetPushOrigin(*frame, *notification);
  notification->session_id = static_cast<int>(push.session_id());
  notification->latest_readed_message_id = static_cast<int>(push.msg_id());
  HandUp(owner_, notification);
  return true;
}

int MessageHanderReportReadedMsgNotificationV1::AsyncSendMessage(ChatMsgFilter& filter, int uid,
                                                                 uint32_t seq) {
  im::ReportReadedMsgRsp answer;
  answer.set_ret_code(0);
  answer.set_ret_message("success");
  return SendAnswer(filter, kSendCmdId, static_cast<uint32_t>(uid), 0, answer, seq);
}

}  // namespace util
