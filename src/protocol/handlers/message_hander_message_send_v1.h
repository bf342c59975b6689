// 1101/1102: sends a chat message to a session.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class MsgDataRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderMessageSendV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1101;
  static constexpr uint16_t kRecvCmdId = 1102;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out per attempt; resent (same sequence
  // number) when the connection was believed healthy. touid is the peer of a
  // one-to-one session, else 0. rsp.msg_unsent_seq is left as the caller set it.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_type,
                                           int msg_type, int touid, int session_id,
                                           const std::string& body, uiadaptor::MsgDataRsp& rsp);

  // Code; on success the server's session id, message id, time (when present)
  // and previous message id (-1 when absent); the text on failure.
  static void ReadReply(const im::MsgDataRsp& reply, uiadaptor::MsgDataRsp& rsp);
};

}  // namespace util
