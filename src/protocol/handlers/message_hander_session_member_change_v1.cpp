#include "protocol/handlers/message_hander_session_member_change_v1.h"

#include "protocol/request_steps.h"
#include "wire/Session.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderSessionMemberChangeV1::SyncSendMessage(ChatMsgFilter& filter, int uid,
                                                        int session_id, int change_type,
                                                        const std::vector<int>& members,
                                                        uiadaptor::SessionMemberChgRsp& rsp) {
  im::SessionMemberChgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_change_type(static_cast<uint32_t>(change_type));
  for (int member : members) request.add_member_id_list(static_cast<uint32_t>(member));
  im::SessionMemberChgRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderSessionMemberChangeV1::ReadReply(const im::SessionMemberChgRsp& reply,
                                                   uiadaptor::SessionMemberChgRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode == 0 && reply.has_session_id()) {
    rsp.session_id = static_cast<int>(reply.session_id());
  } else {
    rsp.m_rmsg = reply.ret_message();
  }
}

}  // namespace util
