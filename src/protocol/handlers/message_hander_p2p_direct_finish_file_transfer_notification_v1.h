// A peer's finish notice (50005): on a link the peer listener accepted, or
// unwrapped from the server relay. The answer 50006 goes back on the link, or
// through the relay inside 122.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/message_hander_base.h"
#include "protocol/peer_link_activity.h"
#include "records/responses.h"

namespace im_p2p {
class P2pDirectFinishFileTransferReq;
}  // namespace im_p2p

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

class MessageHanderP2pDirectFinishFileTransferNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 50006;
  static constexpr uint16_t kRecvCmdId = 50005;

  // The owner outlives the handler. `link` is the accepted link it serves
  // (held weakly: the link's dispatcher holds the handler), or null for the
  // copy inside the relay push handler.
  MessageHanderP2pDirectFinishFileTransferNotificationV1(ChatMsgOwner* owner,
                                                         const std::shared_ptr<ChatMsgFilter>& link)
      : owner_(owner), link_(link), has_link_(link != nullptr) {}

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  void SetActivity(PeerLinkActivityPtr activity) { activity_ = std::move(activity); }

  // I/O thread, on an accepted link: parses the notice and passes it on to
  // ProcessRequest; a notice that does not parse is dropped. True.
  bool HandleMessage(ChatMessagePtr frame) override;

  // Builds a FinishFileTransferNotification (50005) with the link (none when
  // relayed): the key, `requestor` as transfer_direction, the peer's code and
  // text as result_code and result_text, and hands it up.
  void ProcessRequest(const ChatMessagePtr& frame, const im_p2p::P2pDirectFinishFileTransferReq& notice);

  // Answers on the accepted link (50006, touid 0) under the notice's `seq`.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter& link, int uid, uint32_t seq,
                                            const uiadaptor::P2pDirectFinishFileTransferRsp& answer);
  // Answers a relayed notice from `touid` (50006 inside 122).
  [[nodiscard]] static int AsyncSendTransferMessage(ChatMsgFilter& filter, int uid, int touid, uint32_t seq,
                                                    const uiadaptor::P2pDirectFinishFileTransferRsp& answer);

 private:
  ChatMsgOwner* owner_;
  std::weak_ptr<ChatMsgFilter> link_;
  bool has_link_;
  PeerLinkActivityPtr activity_;
};

}  // namespace util
