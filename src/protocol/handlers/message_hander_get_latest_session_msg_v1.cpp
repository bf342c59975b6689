/*
 * Loads the session list in one blocking request. FillReply splits the reply into two lists: full
 * session records, converted by ToSession, and bare read positions. Elements that fail the checks
 * are dropped one by one, so a single bad element does not cost the rest of the reply.
 */
#include "protocol/handlers/message_hander_get_latest_session_msg_v1.h"

#include "common/time_text.h"
#include "records/msg_data.h"
#include "wire/SessionMsg.pb.h"

namespace util {

namespace {

// Converts one list element. It does not check the session type itself; FillReply does so before
// calling it.
uiadaptor::SessionData ToSession(const im::SessionAndFirstMsgData& wire) {
  uiadaptor::SessionData session;
  session.session_type = static_cast<int>(wire.session_type());
  session.session_id = static_cast<int>(wire.session_id());
  session.last_message_from_uid = static_cast<int>(wire.from_id());
  session.version = static_cast<int>(wire.session_version());
  // The raw wire type passes through CheckMessageType first, so the record holds that function's
  // result and not necessarily the number sent.
  session.message_type = CheckMessageType(static_cast<int>(wire.msg_type()));
  session.latest_message_text = wire.msg_content();
  session.latest_message_date_time = static_cast<int64_t>(wire.msg_time());
  // Derived from the field set just above, so the two lines must keep their order.
  session.latest_message_time_text = TimeText(session.latest_message_date_time);
  session.unread_message_count = static_cast<int>(wire.unreaded_msg_cnt());
  session.last_message_id = static_cast<int>(wire.msg_id());
  for (uint32_t member : wire.member_id()) {
    session.muti_persion_session_uid_list.push_back(static_cast<int>(member));
  }
  session.last_read_message_id = static_cast<int>(wire.readed_msg_id());
  session.create_time = static_cast<int64_t>(wire.session_create_time());
  session.two_man_session_creator_uid = static_cast<int>(wire.master_id());
  // The name and the pinned flag are copied only when present; otherwise the record keeps its
  // defaults. The fields above are copied without a check, so an absent one reads as its protobuf
  // default.
  if (wire.has_session_name()) session.name = wire.session_name();
  if (wire.has_pinned()) session.if_stay_on_top = static_cast<int>(wire.pinned());
  return session;
}

}  // namespace

int MessageHanderGetLatestSessionMsgV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int /*unused*/,
                                                        int64_t timestamp,
                                                        uiadaptor::GetLatestSessionMsgRsp* out) {
  im::GetSessionAndFirstMsgReq request;
  request.set_get_type(1);
  request.set_timestamp(static_cast<uint64_t>(timestamp));
  im::GetSessionAndFirstMsgRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderGetLatestSessionMsgV1::FillReply(const im::GetSessionAndFirstMsgRsp& reply,
                                                   uiadaptor::GetLatestSessionMsgRsp* out) {
  for (const im::SessionAndFirstMsgData& element : reply.msg_list()) {
    const uint32_t type = element.session_type();
    // Types 1 to 4 pass. The value is unsigned, so an absent type, read as 0 unless the schema
    // sets another default, fails the lower bound, and 5 fails the upper one.
    if (type < 1 || type > 4) continue;
    out->m_session_msg_list.push_back(ToSession(element));
  }
  for (const im::ReadedMsgInfo& element : reply.readed_msg_list()) {
    // All four fields are required, because an absent one would read as a default: a missing
    // count, for instance, would look like a session with 0 unread messages.
    if (!element.has_session_id() || !element.has_readed_msg_id() || !element.has_unreaded_msg_cnt() ||
        !element.has_update_time()) {
      continue;
    }
    uiadaptor::SessionReadedData position;
    position.session_id = static_cast<int>(element.session_id());
    position.last_readed_msg_id = static_cast<int>(element.readed_msg_id());
    position.unreaded_msg_cnt = static_cast<int>(element.unreaded_msg_cnt());
    position.update_time = static_cast<int64_t>(element.update_time());
    out->m_unreaded_msg_list.push_back(position);
  }
}

}  // namespace util
