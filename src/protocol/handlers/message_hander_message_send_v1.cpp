#include "protocol/handlers/message_hander_message_send_v1.h"

#include "protocol/request_steps.h"
#include "wire/SessionMsg.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderMessageSendV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int session_type,
                                                int msg_type, int touid, int session_id,
                                                const std::string& body,
                                                uiadaptor::MsgDataRsp& rsp) {
  im::MsgData request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_session_type(static_cast<uint32_t>(session_type));
  request.set_msg_type(static_cast<uint32_t>(msg_type));
  request.set_msg_content(body);
  request.set_from_id(static_cast<uint32_t>(uid));
  im::MsgDataRsp reply;
  const int result = SendRequest(
      filter, {kSendCmdId, static_cast<uint32_t>(uid), static_cast<uint32_t>(touid), true, 10, true},
      &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderMessageSendV1::ReadReply(const im::MsgDataRsp& reply, uiadaptor::MsgDataRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0) {
    rsp.m_rmsg = reply.ret_message();
    return;
  }
  rsp.session_id = static_cast<int>(reply.session_id());
  rsp.msg_id = static_cast<int>(reply.msg_id());
  if (reply.has_creat_time()) rsp.creat_time = static_cast<int64_t>(reply.creat_time());
  rsp.preMsgId = reply.has_premsgid() ? static_cast<int>(reply.premsgid()) : -1;
}

}  // namespace util
