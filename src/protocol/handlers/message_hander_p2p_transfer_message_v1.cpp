/*
 * Sends a request to another client inside a relay envelope, either waiting for the inner answer
 * or just queuing it. Both send paths build the envelope first, so a request that cannot be
 * serialised fails before anything reaches the connection. The waiting path then passes three
 * checks in order: the filter's result, the presence of the relay's ret_code, and the parsing of
 * msg_body into the caller's answer.
 */
#include "protocol/handlers/message_hander_p2p_transfer_message_v1.h"

#include <string>

#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/command_table.h"
#include "wire/P2PMsg.pb.h"

namespace util {

bool MessageHanderP2pTransferMessageV1::BuildEnvelope(int inner_cmd, const google::protobuf::Message& inner_request,
                                                      im_p2p::P2pMessageReq* envelope) {
  std::string body;
  // Serialising comes first, so on failure the envelope is left untouched.
  if (!inner_request.SerializeToString(&body)) return false;
  envelope->set_cmd_id(inner_cmd);
  envelope->set_os_type(0);
  envelope->set_mobile_os_type("windows");
  envelope->set_mobile_type("");
  envelope->set_msg_body(body);
  return true;
}

int MessageHanderP2pTransferMessageV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int touid, int inner_cmd,
                                                       const google::protobuf::Message& inner_request,
                                                       google::protobuf::Message* inner_answer) {
  im_p2p::P2pMessageReq envelope;
  if (!BuildEnvelope(inner_cmd, inner_request, &envelope)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: inner command %d cannot be serialised",
                  "util::MessageHanderP2pTransferMessageV1::SyncSendMessage", inner_cmd);
    return kNotSerialisable;
  }
  // Login check, time-out and resending come from the command table's entry for 121, which
  // therefore has to exist.
  const RequestCommand* command = FindRequestCommand(kSendCmdId);
  im_p2p::P2pMessageRsp reply;
  const int result = filter.SyncSendRecieve(kSendCmdId, static_cast<uint32_t>(uid), static_cast<uint32_t>(touid),
                                            &envelope, &reply, command->need_login, command->timeout_seconds,
                                            command->resend);
  if (result != 0) return result;
  // The relay's own ret_code must be there; its value is not the verdict.
  if (!reply.has_ret_code()) return kReplyNotParsed;
  if (!inner_answer->ParseFromString(reply.msg_body())) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the inner answer to %d does not parse",
                  "util::MessageHanderP2pTransferMessageV1::SyncSendMessage", inner_cmd);
    return kReplyNotParsed;
  }
  // 0 means that an answer arrived, not that the peer agreed: a refused offer also ends here, with
  // its code inside `inner_answer`.
  return 0;
}

int MessageHanderP2pTransferMessageV1::AsyncSendMessage(ChatMsgFilter& filter, int uid, int touid,
                                                        const im_p2p::P2pDirectFinishFileTransferReq& inner_request) {
  im_p2p::P2pMessageReq envelope;
  if (!BuildEnvelope(50005, inner_request, &envelope)) return kNotSerialisable;
  // No seq is passed and nobody waits, so 0 says nothing about whether the peer received the
  // notice.
  return filter.AsyncSend(kSendCmdId, static_cast<uint32_t>(uid), static_cast<uint32_t>(touid), &envelope);
}

}  // namespace util
