/*
 * Reads the description of one session in one blocking request. FillReply works in stages: a reply
 * without a description leaves only its text, an unknown session type leaves only the ids, and
 * anything else fills the whole record.
 */
#include "protocol/handlers/message_hander_get_session_info_v1.h"

#include "common/time_text.h"
#include "wire/Session.pb.h"

namespace util {

int MessageHanderGetSessionInfoV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                                   uiadaptor::GetSessionInfoRsp* out) {
  im::GetSessionInfoReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  im::GetSessionInfoRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderGetSessionInfoV1::FillReply(const im::GetSessionInfoRsp& reply,
                                              uiadaptor::GetSessionInfoRsp* out) {
  if (!reply.has_session_info()) {
    out->m_rmsg = reply.ret_message();
    return;
  }
  const im::SessionInfo& info = reply.session_info();
  // The three ids are copied before the type check, so they are available even when the session is
  // then turned down.
  out->session_id = static_cast<int>(info.session_id());
  out->master_id = static_cast<int>(info.master_id());
  out->peer_id = static_cast<int>(info.peer_id());
  const uint32_t type = info.session_type();
  // Types 0 and 5 both end here: the caller sees m_rcode -982 with session_type untouched, and so
  // has to look at m_rcode as well as the returned result.
  if (type < 1 || type > 4) {
    // Nothing else of a session of unknown type means anything to this client.
    out->m_rcode = kUnknownSessionType;
    return;
  }
  out->session_type = static_cast<int>(type);
  out->session_version = static_cast<int>(info.session_version());
  out->current_msg_id = static_cast<int>(info.current_msg_id());
  out->status = static_cast<int>(info.status());
  out->update_time = static_cast<int64_t>(info.update_time());
  // Each text is made from the number stored just before it, so the assignment has to come first.
  out->update_time_text = TimeText(out->update_time);
  out->create_time = static_cast<int64_t>(info.create_time());
  out->create_time_text = TimeText(out->create_time);
  for (uint32_t member : info.member_id_list()) out->member_id_list.push_back(static_cast<int>(member));
  if (info.has_session_name()) out->session_name = info.session_name();
  // Any non-zero wire value counts as pinned; an absent field leaves the record's default.
  if (info.has_pinned()) out->pinned = info.pinned() != 0;
}

}  // namespace util
