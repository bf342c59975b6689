/*
 * Copies one wire message into the client's own record, converting ids and type codes on the way.
 */
#include "protocol/handlers/message_records.h"

#include "common/time_text.h"
#include "records/message_content_codec.h"
#include "wire/SessionMsg.pb.h"

namespace util {

void FillReceivedMsgData(const im::MsgData& wire, bool keep_previous_id, uiadaptor::MsgData& out) {
  out.session_id = static_cast<int>(wire.session_id());
  out.session_type = CheckSessionType(static_cast<int>(wire.session_type()));
  out.msg_type = CheckMessageType(static_cast<int>(wire.msg_type()));
  out.msg_body = wire.msg_content();
  out.msg_update_time = static_cast<int64_t>(wire.msg_time());
  out.msg_time_text = TimeText(out.msg_update_time);
  out.msg_id = static_cast<int>(wire.msg_id());
  out.msg_from_uid = static_cast<int>(wire.from_id());
  if (keep_previous_id) {
    out.previous_msg_id_of_this_session_in_server = static_cast<int>(wire.premsgid());
  }
  // The message already has its server id, so pre_msg_id simply repeats it and both unsent numbers
  // are zero.
  out.pre_msg_id = out.msg_id;
  out.msg_unsent_seq = 0;
  out.pre_msg_unsent_seq = 0;
  // Has to come after the type and body are set, since it parses msg_body according to the checked
  // msg_type.
  ParseMessageContents(out.msg_type, out.msg_body, out.contents);
}

}  // namespace util
