#include "protocol/handlers/message_hander_get_session_info_v1.h"

#include "common/time_text.h"
#include "protocol/request_steps.h"
#include "wire/Session.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderGetSessionInfoV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                                   uiadaptor::GetSessionInfoRsp& rsp) {
  im::GetSessionInfoReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  im::GetSessionInfoRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderGetSessionInfoV1::ReadReply(const im::GetSessionInfoRsp& reply,
                                              uiadaptor::GetSessionInfoRsp& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0 || !reply.has_session_info()) {
    rsp.m_rmsg = reply.ret_message();
    return;
  }
  const im::SessionInfo& info = reply.session_info();
  rsp.session_id = static_cast<int>(info.session_id());
  rsp.master_id = static_cast<int>(info.master_id());
  rsp.peer_id = static_cast<int>(info.peer_id());
  const uint32_t type = info.session_type();
  if (type < 1 || type > 4) {
    // The rest of the description means nothing without a known type.
    rsp.m_rcode = kUnknownSessionType;
    return;
  }
  rsp.session_type = static_cast<int>(type);
  rsp.session_version = static_cast<int>(info.session_version());
  rsp.current_msg_id = static_cast<int>(info.current_msg_id());
  rsp.status = static_cast<int>(info.status());
  rsp.update_time = static_cast<int64_t>(info.update_time());
  rsp.update_time_text = TimeText(rsp.update_time);
  rsp.create_time = static_cast<int64_t>(info.create_time());
  rsp.create_time_text = TimeText(rsp.create_time);
  for (uint32_t member : info.member_id_list()) rsp.member_id_list.push_back(static_cast<int>(member));
  if (info.has_session_name()) rsp.session_name = info.session_name();
  if (info.has_pinned()) rsp.pinned = info.pinned() != 0;
}

}  // namespace util
