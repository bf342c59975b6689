// 1001/1002: creates a session on the server.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/handler_steps.h"

namespace im {
class SessionCreateRsp;
}  // namespace im

namespace util {

class MessageHanderSessionCreateV1 : public RequestHander<1001, 1002> {
 public:
  // Blocks the caller up to the time-out. touid is the first member; the
  // caller refuses an empty list before calling.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_type,
                                           const std::vector<int>& members,
                                           uiadaptor::SessionCreateRsp* out);

  // A reply with code 0: the session id and, with it, the creation time; a
  // reply without session id leaves its text in the record instead.
  static void FillReply(const im::SessionCreateRsp& reply, uiadaptor::SessionCreateRsp* out);
};

}  // namespace util
