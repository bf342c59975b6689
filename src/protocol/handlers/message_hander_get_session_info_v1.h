// 1007/1008: reads one session's description.
#pragma once

#include <cstdint>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class GetSessionInfoRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderGetSessionInfoV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1007;
  static constexpr uint16_t kRecvCmdId = 1008;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // m_rcode -982 (with result 0) in a session of a type this client does not
  // know; the record then holds only session_id, master_id and peer_id.
  static constexpr int kUnknownSessionType = -982;

  // Blocks the caller up to the time-out.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                           uiadaptor::GetSessionInfoRsp& rsp);

  static void ReadReply(const im::GetSessionInfoRsp& reply, uiadaptor::GetSessionInfoRsp& rsp);
};

}  // namespace util
