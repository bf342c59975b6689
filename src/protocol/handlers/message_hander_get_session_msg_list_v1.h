// 1105/1106: one page of a session's history.
#pragma once

#include <cstdint>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class GetSessionMsgListRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderGetSessionMsgListV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1105;
  static constexpr uint16_t kRecvCmdId = 1106;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. The fifth argument is not used.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                           int first_msg_id, int msg_count, int unused,
                                           int session_type, uiadaptor::GetSessionMsgListRsp& rsp);

  // Code and text as every reply; the messages in order (an element without
  // msg_id as an all-default record); a full page (at least msg_count) marks
  // its last message as possibly preceded by unloaded ones.
  static void ReadReply(const im::GetSessionMsgListRsp& reply, uint32_t msg_count,
                        uiadaptor::GetSessionMsgListRsp& rsp);
};

}  // namespace util
