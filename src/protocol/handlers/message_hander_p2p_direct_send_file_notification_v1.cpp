/*
 * Moves a file offer and its verdict through the server relay, in both directions. An incoming
 * offer is copied into a notification for the owner; the verdict goes back later through
 * AsyncSendTransferMessage, which needs the notification's source_id and seq. An outgoing offer is
 * packed by SyncSendTransferMessage, which blocks in the relay's requesting handler until the
 * peer's verdict or an error arrives. The relay classes do the wrapping, so the code here deals
 * with inner messages.
 */
#include "protocol/handlers/message_hander_p2p_direct_send_file_notification_v1.h"

#include <memory>

#include "protocol/chat_msg_owner.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_v1.h"
#include "protocol/handlers/p2p_answer_mapping.h"
#include "records/notifications.h"
#include "wire/P2PMsg.pb.h"

namespace util {

void MessageHanderP2pDirectSendFileNotificationV1::ProcessRequest(const ChatMessagePtr& frame,
                                                                  const im_p2p::P2pDirectSendFileReq& offer) {
  auto notification = std::make_shared<uiadaptor::P2PDirectSendFileNotification>();
  // The sender and seq are kept because a verdict has to be addressed to this uid under this seq
  // to reach the waiting request.
  notification->source_id = static_cast<int>(frame->uid);
  notification->seq = static_cast<int>(frame->seq);
  notification->file_url = offer.file_url();
  notification->original_file_name = offer.original_file_name();
  notification->file_size = offer.file_size();
  notification->md5 = offer.md5();
  notification->file_block_size = static_cast<int>(offer.file_block_size());
  notification->file_block_count = static_cast<int64_t>(offer.file_block_count());
  for (const im_p2p::HostAddress& address : offer.service_addr())
    notification->service_addr_list.push_back(uiadaptor::HostAddressData{address.ip(), address.port()});
  // With a null owner the offer ends here, and no verdict is sent.
  if (owner_) owner_->ProcessMessageDataNotificationCallback(std::move(notification));
}

int MessageHanderP2pDirectSendFileNotificationV1::SyncSendTransferMessage(
    ChatMsgFilter& filter, int uid, int touid, const std::vector<uiadaptor::HostAddressData>& addresses,
    int64_t file_size, int block_size, int64_t block_count, uiadaptor::P2pDirectSendFileRsp* out,
    const std::string& file_url, const std::string& original_file_name, const std::string& md5) {
  im_p2p::P2pDirectSendFileReq offer;
  offer.set_file_url(file_url);
  for (const uiadaptor::HostAddressData& address : addresses) {
    im_p2p::HostAddress* entry = offer.add_service_addr();
    entry->set_ip(address.ip);
    entry->set_port(address.port);
  }
  offer.set_original_file_name(original_file_name);
  offer.set_file_size(file_size);
  offer.set_file_block_size(block_size);
  offer.set_file_block_count(block_count);
  offer.set_md5(md5);
  im_p2p::P2pDirectSendFileRsp answer;
  // The ids are named from the side that receives offers, so an outgoing offer travels as
  // kRecvCmdId (50001); with kSendCmdId the peer's relay switch would take its default branch and
  // ignore it.
  const int result =
      MessageHanderP2pTransferMessageV1::SyncSendMessage(filter, uid, touid, kRecvCmdId, offer, &answer);
  return MapRelayedAnswer(result, answer, out);
}

int MessageHanderP2pDirectSendFileNotificationV1::AsyncSendTransferMessage(
    ChatMsgFilter& filter, int uid, int touid, uint32_t seq, const uiadaptor::P2pDirectSendFileRsp& verdict) {
  im_p2p::P2pDirectSendFileRsp answer;
  answer.set_ret_code(verdict.m_rcode);
  answer.set_ret_message(verdict.m_rmsg);
  return MessageHanderP2pTransferMessageNotificationV1::AsyncSendMessage(filter, uid, kSendCmdId, touid, seq, answer);
}

}  // namespace util
