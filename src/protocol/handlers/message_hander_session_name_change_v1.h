// 1005/1006: renames a session.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class SessionNameChgRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderSessionNameChangeV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1005;
  static constexpr uint16_t kRecvCmdId = 1006;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. The name (UTF-8) is always sent,
  // also when empty.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                           const std::string& name,
                                           uiadaptor::SessionNameChgRsp& rsp);

  static void ReadReply(const im::SessionNameChgRsp& reply, uiadaptor::SessionNameChgRsp& rsp);
};

}  // namespace util
