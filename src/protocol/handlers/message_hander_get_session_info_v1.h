// 1007/1008: reads one session's description.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace im {
class GetSessionInfoRsp;
}  // namespace im

namespace util {

class MessageHanderGetSessionInfoV1 : public RequestHander<1007, 1008> {
 public:
  // m_rcode (with result 0) for a session of a type this client does not
  // know; the record then holds only session_id, master_id and peer_id.
  static constexpr int kUnknownSessionType = -982;

  // Blocks the caller up to the time-out.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                           uiadaptor::GetSessionInfoRsp* out);

  // A reply with code 0: the description, or the reply's text without one.
  static void FillReply(const im::GetSessionInfoRsp& reply, uiadaptor::GetSessionInfoRsp* out);
};

}  // namespace util
