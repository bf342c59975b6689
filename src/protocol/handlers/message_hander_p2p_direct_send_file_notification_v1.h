// The direct-transfer offer (inner command 50001 of the server relay) and its
// answer 50002. Never registered itself: the relay push handler passes it the
// offers it unwraps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/message_hander_base.h"
#include "records/account_data.h"
#include "records/responses.h"

namespace im_p2p {
class P2pDirectSendFileReq;
}  // namespace im_p2p

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

class MessageHanderP2pDirectSendFileNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 50002;
  static constexpr uint16_t kRecvCmdId = 50001;
  static constexpr int kBlockSize = 200000;

  // The owner outlives the handler.
  explicit MessageHanderP2pDirectSendFileNotificationV1(ChatMsgOwner* owner) : owner_(owner) {}

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // I/O thread: builds a P2PDirectSendFileNotification (50001) from the relayed
  // frame and its unwrapped offer and hands it to the owner. The offered file
  // name is passed up as it came; whoever makes a path of it makes it safe.
  void ProcessRequest(const ChatMessagePtr& frame, const im_p2p::P2pDirectSendFileReq& offer);

  // Offers a file to `touid` through the relay and waits for the verdict:
  // m_rcode from the answer, m_rmsg when it is not 0. 0 with the verdict in
  // `out`; otherwise the relay's code with m_rmsg emptied.
  [[nodiscard]] static int SyncSendTransferMessage(ChatMsgFilter& filter, int uid, int touid,
                                                   const std::vector<uiadaptor::HostAddressData>& addresses,
                                                   int64_t file_size, int block_size, int64_t block_count,
                                                   uiadaptor::P2pDirectSendFileRsp* out, const std::string& file_url,
                                                   const std::string& original_file_name, const std::string& md5);

  // Answers a relayed offer from `touid` (its sender) with the verdict in
  // 50002 inside 122, under the offer's `seq`.
  [[nodiscard]] static int AsyncSendTransferMessage(ChatMsgFilter& filter, int uid, int touid, uint32_t seq,
                                                    const uiadaptor::P2pDirectSendFileRsp& verdict);

 private:
  ChatMsgOwner* owner_;
};

}  // namespace util
