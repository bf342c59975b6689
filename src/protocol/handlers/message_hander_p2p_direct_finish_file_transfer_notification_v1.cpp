/*
 * Passes a peer's finish notice up to the owner and sends the answer back by the way the notice
 * came. HandleMessage parses notices from an accepted link, while ProcessRequest takes parsed ones
 * and builds the notification. The answer needs the uid and seq of the notice, which the
 * notification carries as source_id and seq.
 */
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"

#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/chat_msg_owner.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_notification_v1.h"
#include "records/notifications.h"
#include "wire/P2PMsg.pb.h"

namespace util {

namespace {

// Both ways of answering build the body here, so a direct and a relayed 50006 carry the same
// fields.
im_p2p::P2pDirectFinishFileTransferRsp Answer(const uiadaptor::P2pDirectFinishFileTransferRsp& record) {
  im_p2p::P2pDirectFinishFileTransferRsp answer;
  answer.set_ret_code(record.m_rcode);
  answer.set_ret_message(record.m_rmsg);
  return answer;
}

}  // namespace

bool MessageHanderP2pDirectFinishFileTransferNotificationV1::HandleMessage(ChatMessagePtr frame) {
  // Marked before the frame is looked at, so even an empty or unreadable notice counts as activity
  // on the link.
  if (activity_) activity_->Touch();
  if (!frame || frame->BodySize() == 0) return true;
  im_p2p::P2pDirectFinishFileTransferReq notice;
  if (!notice.ParseFromArray(frame->Body(), static_cast<int>(frame->BodySize()))) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: finish notice seq %u does not parse, dropped",
                  "util::MessageHanderP2pDirectFinishFileTransferNotificationV1::HandleMessage",
                  unsigned(frame->seq));
    return true;
  }
  ProcessRequest(frame, notice);
  return true;
}

void MessageHanderP2pDirectFinishFileTransferNotificationV1::ProcessRequest(
    const ChatMessagePtr& frame, const im_p2p::P2pDirectFinishFileTransferReq& notice) {
  auto notification = std::make_shared<uiadaptor::FinishFileTransferNotification>();
  notification->source_id = static_cast<int>(frame->uid);
  notification->seq = static_cast<int>(frame->seq);
  // An expired weak pointer and one that never had a link both lock to null. The flag tells them
  // apart: a relayed notice goes on without a link, one whose link is gone is dropped.
  if (has_link_) {
    notification->direct_connection = link_.lock();
    if (!notification->direct_connection) return;  // the link is being released
  }
  notification->file_url = notice.file_url();
  notification->transfer_direction = notice.requestor();
  notification->result_code = notice.ret_code();
  notification->result_text = notice.ret_message();
  if (owner_) owner_->ProcessMessageDataNotificationCallback(std::move(notification));
}

int MessageHanderP2pDirectFinishFileTransferNotificationV1::AsyncSendMessage(
    ChatMsgFilter& link, int uid, uint32_t seq, const uiadaptor::P2pDirectFinishFileTransferRsp& record) {
  const im_p2p::P2pDirectFinishFileTransferRsp answer = Answer(record);
  return link.AsyncSend(kSendCmdId, static_cast<uint32_t>(uid), 0, &answer, seq);
}

int MessageHanderP2pDirectFinishFileTransferNotificationV1::AsyncSendTransferMessage(
    ChatMsgFilter& filter, int uid, int touid, uint32_t seq, const uiadaptor::P2pDirectFinishFileTransferRsp& record) {
  // The relay carries 50006 as the inner command, with the notice's seq kept for matching.
  return MessageHanderP2pTransferMessageNotificationV1::AsyncSendMessage(filter, uid, kSendCmdId, touid, seq,
                                                                         Answer(record));
}

}  // namespace util
