// 1105/1106: one page of a session's history.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace im {
class GetSessionMsgListRsp;
}  // namespace im

namespace util {

class MessageHanderGetSessionMsgListV1 : public RequestHander<1105, 1106> {
 public:
  // Blocks the caller up to the time-out. The fifth argument is not used.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                           int first_msg_id, int msg_count, int unused, int session_type,
                                           uiadaptor::GetSessionMsgListRsp* out);

  // A reply with code 0: the messages in order (an element without msg_id as
  // an all-default record); a full page (at least msg_count messages) marks
  // its last message as possibly preceded by messages not loaded.
  static void FillReply(const im::GetSessionMsgListRsp& reply, uint32_t msg_count,
                        uiadaptor::GetSessionMsgListRsp* out);
};

}  // namespace util
