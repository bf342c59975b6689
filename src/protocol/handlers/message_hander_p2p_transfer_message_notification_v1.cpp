/*
 * Unwraps requests that other clients push through the server relay and wraps the answers to them.
 * HandleMessage parses twice: first the outer envelope, then its msg_body as the type that the
 * inner command id selects, and passes the result to one of two member handlers. It sends no
 * answer itself; a verdict is sent by a separate call to AsyncSendMessage, which has to be given
 * the push's sender and seq.
 */
#include "protocol/handlers/message_hander_p2p_transfer_message_notification_v1.h"

#include <string>

#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "wire/P2PMsg.pb.h"

namespace util {

namespace {
constexpr char kName[] = "util::MessageHanderP2pTransferMessageNotificationV1::HandleMessage";
}  // namespace

MessageHanderP2pTransferMessageNotificationV1::MessageHanderP2pTransferMessageNotificationV1(ChatMsgOwner* owner)
    : send_file_(owner), finish_(owner, nullptr) {}

bool MessageHanderP2pTransferMessageNotificationV1::HandleMessage(ChatMessagePtr frame) {
  if (!frame || frame->BodySize() == 0) return true;
  im_p2p::P2pMessageReq envelope;
  if (!envelope.ParseFromArray(frame->Body(), static_cast<int>(frame->BodySize())) || !envelope.has_cmd_id()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: relay push seq %u does not parse, dropped", kName, unsigned(frame->seq));
    return true;
  }
  switch (envelope.cmd_id()) {
    case MessageHanderP2pDirectSendFileNotificationV1::kRecvCmdId: {
      im_p2p::P2pDirectSendFileReq offer;
      // A failed parse may leave `offer` partly filled, so it is handed on after a full parse
      // only.
      if (offer.ParseFromString(envelope.msg_body()))
        send_file_.ProcessRequest(frame, offer);
      else
        WriteLevelLog(LOG_LEVEL_WARNING, "%s: relayed offer does not parse, dropped", kName);
      break;
    }
    case MessageHanderP2pDirectFinishFileTransferNotificationV1::kRecvCmdId: {
      im_p2p::P2pDirectFinishFileTransferReq finish;
      if (finish.ParseFromString(envelope.msg_body()))
        finish_.ProcessRequest(frame, finish);
      else
        WriteLevelLog(LOG_LEVEL_WARNING, "%s: relayed finish notice does not parse, dropped", kName);
      break;
    }
    default:
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: relayed inner command %d ignored", kName, envelope.cmd_id());
      break;
  }
  return true;
}

int MessageHanderP2pTransferMessageNotificationV1::AsyncSendMessage(ChatMsgFilter& filter, int uid,
                                                                    int inner_answer_id, int touid, uint32_t seq,
                                                                    const google::protobuf::Message& inner_answer) {
  std::string body;
  if (!inner_answer.SerializeToString(&body)) return kNotSerialisable;
  im_p2p::P2pMessageRsp envelope;
  envelope.set_cmd_id(inner_answer_id);
  // This 0 speaks for the relay step alone, so a refused offer also carries it, with the refusal
  // inside msg_body. It is set explicitly because the requesting side treats an envelope without
  // ret_code as unparsable.
  envelope.set_ret_code(0);
  envelope.set_msg_body(body);
  return filter.AsyncSend(kSendCmdId, static_cast<uint32_t>(uid), static_cast<uint32_t>(touid), &envelope, seq);
}

}  // namespace util
