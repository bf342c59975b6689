// 1009, answered by 1110: pins a session to the top of the list or unpins it.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class UtilMsgRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderSessionChangePropertyV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1009;
  static constexpr uint16_t kRecvCmdId = 1110;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. Only session_id and, when given, the
  // stay-on-top byte are sent; name and image address carry nothing.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                           const std::string* name, const std::string* img_url,
                                           const uint8_t* stay_on_top,
                                           uiadaptor::MessageResponseBase& rsp);

  static void ReadReply(const im::UtilMsgRsp& reply, uiadaptor::MessageResponseBase& rsp);
};

}  // namespace util
