/*
 * Packs a read report into request 1107 and waits for the reply through the shared request helper.
 */
#include "protocol/handlers/message_hander_report_readed_msg_v1.h"

#include "protocol/handlers/request_without_text.h"
#include "wire/SessionMsg.pb.h"

namespace util {

int MessageHanderReportReadedMsgV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                                    int msg_id, int start_msg_id,
                                                    uiadaptor::ReportReadedMsgRsp* out) {
  im::ReportReadedMsgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_msg_id(static_cast<uint32_t>(msg_id));
  // For 0 or below the field stays absent; a cast -1 would otherwise go out as 4294967295.
  if (start_msg_id > 0) request.set_start_msg_id(static_cast<uint32_t>(start_msg_id));
  im::ReportReadedMsgRsp reply;
  return RunRequestWithoutText(filter, kSend, uid, 0, &request, &reply, out, [] {});
}

}  // namespace util
