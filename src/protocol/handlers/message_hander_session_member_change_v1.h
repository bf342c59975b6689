// 1003/1004: adds members to a session or removes them.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/handler_steps.h"

namespace im {
class SessionMemberChgRsp;
}  // namespace im

namespace util {

class MessageHanderSessionMemberChangeV1 : public RequestHander<1003, 1004> {
 public:
  // Blocks the caller up to the time-out. change_type 1 adds, 2 removes.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                           int change_type, const std::vector<int>& members,
                                           uiadaptor::SessionMemberChgRsp* out);

  // A reply with code 0: the session id, or without one the reply's text.
  static void FillReply(const im::SessionMemberChgRsp& reply, uiadaptor::SessionMemberChgRsp* out);
};

}  // namespace util
