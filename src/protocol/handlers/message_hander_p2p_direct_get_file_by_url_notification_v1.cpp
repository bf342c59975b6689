/*
 * Hands a peer's request for a file block to the owner and sends the block back when the owner's
 * side has it. The notification carries the link, uid and seq, which the answer has to be given
 * again. Parsing and answering are separate steps, so the handler keeps no state for a pending
 * request.
 */
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_notification_v1.h"

#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/chat_msg_owner.h"
#include "records/notifications.h"
#include "wire/P2PMsg.pb.h"

namespace util {

bool MessageHanderP2pDirectGetFileByUrlNotificationV1::HandleMessage(ChatMessagePtr frame) {
  // Touched before any check, so a frame that is dropped below still keeps the link from looking
  // idle.
  if (activity_) activity_->Touch();
  if (!frame || frame->BodySize() == 0) return true;
  im_p2p::P2pDirectGetFileByUrlReq request;
  if (!request.ParseFromArray(frame->Body(), static_cast<int>(frame->BodySize()))) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: block request seq %u does not parse, dropped",
                  "util::MessageHanderP2pDirectGetFileByUrlNotificationV1::HandleMessage", unsigned(frame->seq));
    return true;
  }
  auto notification = std::make_shared<uiadaptor::P2pDirectGetFileByUrlReqNotification>();
  notification->source_id = static_cast<int>(frame->uid);
  notification->seq = static_cast<int>(frame->seq);
  // The lock gives the notification a share in the link, which therefore lives at least as long as
  // the notification. Without a link there would be nowhere to send the block, so the request is
  // dropped.
  notification->direct_connection = link_.lock();
  if (!notification->direct_connection) return true;  // the link is being released
  notification->file_url = request.file_url();
  notification->file_block_index = request.file_block_index();
  notification->file_block_size = request.file_block_size();
  notification->file_successful_download_bytes = request.file_successful_download_bytes();
  notification->file_verify_method = request.file_verify_method();
  if (owner_) owner_->ProcessMessageDataNotificationCallback(std::move(notification));
  return true;
}

int MessageHanderP2pDirectGetFileByUrlNotificationV1::AsyncSendMessage(ChatMsgFilter& link, int uid, uint32_t seq,
                                                                      const uiadaptor::P2pDirectGetFileByUrlRsp& block) {
  im_p2p::P2pDirectGetFileByUrlRsp answer;
  answer.set_ret_code(block.m_rcode);
  answer.set_ret_message(block.m_rmsg);
  answer.set_file_url(block.file_url);
  answer.set_file_block_index(block.file_block_index);
  // A failed block ends here with four fields: for an m_rcode of -5 the peer gets the code, the
  // text, the key and the index, but no length or check byte.
  if (block.m_rcode != 0) return link.AsyncSend(kSendCmdId, static_cast<uint32_t>(uid), 0, &answer, seq);
  answer.set_file_block_actrual_length(block.file_block_actrual_length);
  answer.set_file_verify_method(block.file_verify_method);
  // file_response_bytes is left unset in the message, since the call below adds that field by its
  // number.
  answer.set_file_verify_bytes(block.file_verify_bytes);
  // The data, the last field, goes from the record into the frame with no
  // copy into the message on the way.
  return link.AsyncSendWithBytes(kSendCmdId, static_cast<uint32_t>(uid), 0, answer,
                                 im_p2p::P2pDirectGetFileByUrlRsp::kFileResponseBytesFieldNumber,
                                 block.file_response_bytes, seq);
}

}  // namespace util
