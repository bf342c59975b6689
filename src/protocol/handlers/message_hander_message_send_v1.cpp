/*
 * Sends one chat message and waits for the server's answer, from which FillReply takes the ids and
 * time the server gave it.
 */
#include "protocol/handlers/message_hander_message_send_v1.h"

#include "wire/SessionMsg.pb.h"

namespace util {

int MessageHanderMessageSendV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_type,
                                                int msg_type, uint32_t touid, int session_id,
                                                const std::string& body, uiadaptor::MsgDataRsp* out) {
  im::MsgData request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_session_type(static_cast<uint32_t>(session_type));
  request.set_msg_type(static_cast<uint32_t>(msg_type));
  request.set_msg_content(body);
  // The sender stands in the body as well as in the frame header.
  request.set_from_id(uid);
  im::MsgDataRsp reply;
  return RunRequest(filter, kSend, uid, touid, &request, &reply, out, [&] { FillReply(reply, out); });
}

void MessageHanderMessageSendV1::FillReply(const im::MsgDataRsp& reply, uiadaptor::MsgDataRsp* out) {
  out->session_id = static_cast<int>(reply.session_id());
  out->msg_id = static_cast<int>(reply.msg_id());
  // Without a time in the reply, the record keeps the value it came with.
  if (reply.has_creat_time()) out->creat_time = static_cast<int64_t>(reply.creat_time());
  // The -1 tells an absent previous id from a sent 0.
  out->preMsgId = reply.has_premsgid() ? static_cast<int>(reply.premsgid()) : -1;
}

}  // namespace util
