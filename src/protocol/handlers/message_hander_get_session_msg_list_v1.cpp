#include "protocol/handlers/message_hander_get_session_msg_list_v1.h"

#include "protocol/handlers/message_records.h"
#include "protocol/request_steps.h"
#include "wire/SessionMsg.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderGetSessionMsgListV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                                      int first_msg_id, int msg_count, int /*unused*/,
                                                      int session_type,
                                                      uiadaptor::GetSessionMsgListRsp& rsp) {
  im::GetSessionMsgListReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_msg_id_begin(static_cast<uint32_t>(first_msg_id));
  request.set_msg_cnt(static_cast<uint32_t>(msg_count));
  request.set_msg_sort_type(1);
  request.set_session_type(static_cast<uint32_t>(session_type));
  im::GetSessionMsgListRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, static_cast<uint32_t>(msg_count), rsp);
  return 0;
}

void MessageHanderGetSessionMsgListV1::ReadReply(const im::GetSessionMsgListRsp& reply,
                                                 uint32_t msg_count,
                                                 uiadaptor::GetSessionMsgListRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0) {
    rsp.m_rmsg = reply.ret_message();
    return;
  }
  for (const im::MsgData& element : reply.msg_list()) {
    uiadaptor::MsgData message;
    if (element.has_msg_id()) FillReceivedMsgData(element, false, message);
    rsp.m_msg_list.push_back(std::move(message));
  }
  if (!rsp.m_msg_list.empty() && rsp.m_msg_list.size() >= msg_count) {
    rsp.m_msg_list.back().msg_may_has_miss_msg_before = true;
  }
}

}  // namespace util
