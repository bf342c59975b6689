// 1101/1102: sends a chat message to a session.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/handler_steps.h"

namespace im {
class MsgDataRsp;
}  // namespace im

namespace util {

class MessageHanderMessageSendV1 : public RequestHander<1101, 1102> {
 public:
  // Blocks the caller up to the time-out per attempt; resent under the same
  // sequence number when the connection was believed healthy. touid is the
  // peer of a one-to-one session, else 0.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_type,
                                           int msg_type, uint32_t touid, int session_id,
                                           const std::string& body, uiadaptor::MsgDataRsp* out);

  // A reply with code 0: the server's session id, message id, time (when
  // present) and previous message id (-1 when absent). msg_unsent_seq stays.
  static void FillReply(const im::MsgDataRsp& reply, uiadaptor::MsgDataRsp* out);
};

}  // namespace util
