/*
 * Tells the other side how a transfer ended, over a direct link or through the server relay. The
 * three senders build the same body with FinishRequest and differ in the way it travels and in
 * whether they wait. The direct call leaves the answer's code and text to RunRequest, the relayed
 * one to MapRelayedAnswer.
 */
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_v1.h"

#include "protocol/chat_msg_filter.h"
#include "protocol/handler_steps.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_v1.h"
#include "protocol/handlers/p2p_answer_mapping.h"
#include "wire/P2PMsg.pb.h"

namespace util {

namespace {

// The verdict travels as ret_code and ret_message, the names the answer uses for its own result.
// With requestor 1 and result_code 7 the body says requestor 1, ret_code 7. Both are plain ints
// side by side, so swapped arguments would still compile.
im_p2p::P2pDirectFinishFileTransferReq FinishRequest(int requestor, int result_code, const std::string& file_url,
                                                     const std::string& result_text) {
  im_p2p::P2pDirectFinishFileTransferReq request;
  request.set_file_url(file_url);
  request.set_requestor(requestor);
  request.set_ret_code(result_code);
  request.set_ret_message(result_text);
  return request;
}

}  // namespace

int MessageHanderP2pDirectFinishFileTransferV1::SyncSendMessage(ChatMsgFilter& link, int uid, int requestor,
                                                                int result_code,
                                                                uiadaptor::P2pDirectFinishFileTransferRsp* out,
                                                                const std::string& file_url,
                                                                const std::string& result_text) {
  const im_p2p::P2pDirectFinishFileTransferReq request = FinishRequest(requestor, result_code, file_url, result_text);
  im_p2p::P2pDirectFinishFileTransferRsp answer;
  // The callback is empty because the answer holds nothing to copy beyond its code and text.
  return RunRequest(&link, kSendCmdId, static_cast<uint32_t>(uid), 0, &request, &answer, out, [] {});
}

int MessageHanderP2pDirectFinishFileTransferV1::SyncSendTransferMessage(
    ChatMsgFilter& filter, int uid, int touid, int requestor, int result_code,
    uiadaptor::P2pDirectFinishFileTransferRsp* out, const std::string& file_url, const std::string& result_text) {
  const im_p2p::P2pDirectFinishFileTransferReq request = FinishRequest(requestor, result_code, file_url, result_text);
  im_p2p::P2pDirectFinishFileTransferRsp answer;
  const int result =
      MessageHanderP2pTransferMessageV1::SyncSendMessage(filter, uid, touid, kSendCmdId, request, &answer);
  // Both values are needed: result tells how the relay exchange went, answer holds what the peer
  // said.
  return MapRelayedAnswer(result, answer, out);
}

int MessageHanderP2pDirectFinishFileTransferV1::AsyncSendTransferMessage(ChatMsgFilter& filter, int uid, int touid,
                                                                         int requestor, int result_code,
                                                                         const std::string& file_url,
                                                                         const std::string& result_text) {
  // No record is filled here, so the return value is all the caller learns.
  return MessageHanderP2pTransferMessageV1::AsyncSendMessage(
      filter, uid, touid, FinishRequest(requestor, result_code, file_url, result_text));
}

}  // namespace util
