#include "protocol/handlers/message_hander_report_readed_msg_v1.h"

#include "protocol/request_steps.h"
#include "wire/SessionMsg.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderReportReadedMsgV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                                    int msg_id, int start_msg_id,
                                                    uiadaptor::ReportReadedMsgRsp& rsp) {
  im::ReportReadedMsgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_msg_id(static_cast<uint32_t>(msg_id));
  if (start_msg_id > 0) request.set_start_msg_id(static_cast<uint32_t>(start_msg_id));
  im::ReportReadedMsgRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderReportReadedMsgV1::ReadReply(const im::ReportReadedMsgRsp& reply,
                                               uiadaptor::ReportReadedMsgRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
}

}  // namespace util
