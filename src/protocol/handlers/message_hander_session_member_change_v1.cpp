/*
 * Sends a membership change for one session as a single request and lets FillReply copy the
 * outcome into the caller's record.
 */
#include "protocol/handlers/message_hander_session_member_change_v1.h"

#include "wire/Session.pb.h"

namespace util {

int MessageHanderSessionMemberChangeV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid,
                                                        int session_id, int change_type,
                                                        const std::vector<int>& members,
                                                        uiadaptor::SessionMemberChgRsp* out) {
  im::SessionMemberChgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_change_type(static_cast<uint32_t>(change_type));
  // The whole list travels in one request; an empty one is not refused here.
  for (int member : members) request.add_member_id_list(static_cast<uint32_t>(member));
  im::SessionMemberChgRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderSessionMemberChangeV1::FillReply(const im::SessionMemberChgRsp& reply,
                                                   uiadaptor::SessionMemberChgRsp* out) {
  // Exactly one of the two fields is written: with a session id the text is not touched here, and
  // without one session_id keeps the value it had.
  if (reply.has_session_id()) {
    out->session_id = static_cast<int>(reply.session_id());
  } else {
    out->m_rmsg = reply.ret_message();
  }
}

}  // namespace util
