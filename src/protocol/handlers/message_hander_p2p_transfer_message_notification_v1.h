// The server relay, receiving side: push 121 from another client carries an
// offer (50001) or a finish notice (50005); the answer goes back as 122 under
// the push's seq. Registered on the main connection.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_send_file_notification_v1.h"
#include "protocol/message_hander_base.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

class MessageHanderP2pTransferMessageNotificationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 122;
  static constexpr uint16_t kRecvCmdId = 121;

  // The owner outlives the handler; the two inner handlers share it.
  explicit MessageHanderP2pTransferMessageNotificationV1(ChatMsgOwner* owner);

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // I/O thread: unwraps the envelope and hands an offer or a finish notice to
  // its inner handler. An empty or malformed envelope, an unknown inner
  // command (block requests never travel through the server) and an inner
  // body that does not parse are dropped unanswered. Always true.
  bool HandleMessage(ChatMessagePtr frame) override;

  // Answers a relayed request: `inner_answer` as `inner_answer_id` in 122
  // (ret_code 0, no ret_message) to `touid` under `seq`. 0 once queued,
  // -995 when it cannot be serialised, -997 without connection.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter& filter, int uid, int inner_answer_id, int touid,
                                            uint32_t seq, const google::protobuf::Message& inner_answer);

 private:
  MessageHanderP2pDirectSendFileNotificationV1 send_file_;
  MessageHanderP2pDirectFinishFileTransferNotificationV1 finish_;
};

}  // namespace util
