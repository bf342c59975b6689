// A peer's block request (50003) on a link the peer listener accepted, and the
// block answer 50004 sent back on the same link.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/message_hander_base.h"
#include "protocol/peer_link_activity.h"
#include "records/responses.h"

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

class MessageHanderP2pDirectGetFileByUrlNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 50004;
  static constexpr uint16_t kRecvCmdId = 50003;

  // The owner outlives the handler. The handler refers to its own link
  // weakly (the link's dispatcher holds the handler); each notification holds
  // the link, so the answer can still go out.
  MessageHanderP2pDirectGetFileByUrlNotificationV1(ChatMsgOwner* owner, const std::shared_ptr<ChatMsgFilter>& link)
      : owner_(owner), link_(link) {}

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Marked on every request, for the listener's idle rule.
  void SetActivity(PeerLinkActivityPtr activity) { activity_ = std::move(activity); }

  // I/O thread: builds a P2pDirectGetFileByUrlReqNotification (50003) with the
  // link and hands it up; a request that does not parse is dropped. True.
  bool HandleMessage(ChatMessagePtr frame) override;

  // Sends the block answer on `link` (touid 0) under the request's `seq`:
  // ret_code, ret_message, the key and index always, and the length, check
  // method, check byte and data only when ret_code is 0.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter& link, int uid, uint32_t seq,
                                            const uiadaptor::P2pDirectGetFileByUrlRsp& block);

 private:
  ChatMsgOwner* owner_;
  std::weak_ptr<ChatMsgFilter> link_;
  PeerLinkActivityPtr activity_;
};

}  // namespace util
