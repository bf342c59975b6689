// 1103/1104: the session list, each session with its latest message, and the
// read positions of further sessions.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace im {
class GetSessionAndFirstMsgRsp;
}  // namespace im

namespace util {

class MessageHanderGetLatestSessionMsgV1 : public RequestHander<1103, 1104> {
 public:
  // Blocks the caller up to the time-out. `timestamp` is the user's last
  // session-list time stamp; the third argument is not used.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int unused,
                                           int64_t timestamp, uiadaptor::GetLatestSessionMsgRsp* out);

  // A reply with code 0: the sessions of a known type in reply order, and
  // every complete read position.
  static void FillReply(const im::GetSessionAndFirstMsgRsp& reply, uiadaptor::GetLatestSessionMsgRsp* out);
};

}  // namespace util
