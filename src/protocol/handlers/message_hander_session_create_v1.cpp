/*
 * Asks the server for a new session and, through FillReply, copies its id and creation time into
 * the caller's record.
 */
#include "protocol/handlers/message_hander_session_create_v1.h"

#include "wire/Session.pb.h"

namespace util {

int MessageHanderSessionCreateV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_type,
                                                  const std::vector<int>& members,
                                                  uiadaptor::SessionCreateRsp* out) {
  im::SessionCreateReq request;
  request.set_session_type(static_cast<uint32_t>(session_type));
  for (int member : members) request.add_member_id_list(static_cast<uint32_t>(member));
  // For members {7, 9} the frame is addressed to 7 while the list carries both; the empty check
  // keeps front() from being called on an empty vector, which is undefined.
  const uint32_t touid = members.empty() ? 0 : static_cast<uint32_t>(members.front());
  im::SessionCreateRsp reply;
  return RunRequest(filter, kSend, uid, touid, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderSessionCreateV1::FillReply(const im::SessionCreateRsp& reply,
                                             uiadaptor::SessionCreateRsp* out) {
  if (!reply.has_session_id()) {
    out->m_rmsg = reply.ret_message();
    return;
  }
  out->session_id = static_cast<int>(reply.session_id());
  // An absent creation time leaves the record's value unchanged.
  if (reply.has_create_time()) out->create_time = static_cast<int64_t>(reply.create_time());
}

}  // namespace util
