#include "protocol/handlers/message_hander_session_name_change_v1.h"

#include "protocol/request_steps.h"
#include "wire/Session.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderSessionNameChangeV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                                      const std::string& name,
                                                      uiadaptor::SessionNameChgRsp& rsp) {
  im::SessionNameChgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_session_name(name);
  im::SessionNameChgRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderSessionNameChangeV1::ReadReply(const im::SessionNameChgRsp& reply,
                                                 uiadaptor::SessionNameChgRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0) rsp.m_rmsg = reply.ret_message();
}

}  // namespace util
