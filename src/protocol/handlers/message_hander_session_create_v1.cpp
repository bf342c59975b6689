#include "protocol/handlers/message_hander_session_create_v1.h"

#include "protocol/request_steps.h"
#include "wire/Session.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderSessionCreateV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int session_type,
                                                  const std::vector<int>& members,
                                                  uiadaptor::SessionCreateRsp& rsp) {
  im::SessionCreateReq request;
  request.set_session_type(static_cast<uint32_t>(session_type));
  for (int member : members) request.add_member_id_list(static_cast<uint32_t>(member));
  const uint32_t touid = members.empty() ? 0 : static_cast<uint32_t>(members.front());
  im::SessionCreateRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), touid, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderSessionCreateV1::ReadReply(const im::SessionCreateRsp& reply,
                                             uiadaptor::SessionCreateRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode == 0 && reply.has_session_id()) {
    rsp.session_id = static_cast<int>(reply.session_id());
    if (reply.has_create_time()) rsp.create_time = static_cast<int64_t>(reply.create_time());
  } else {
    rsp.m_rmsg = reply.ret_message();
  }
}

}  // namespace util
