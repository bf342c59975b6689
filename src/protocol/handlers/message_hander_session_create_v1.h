// 1001/1002: creates a session on the server.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class SessionCreateRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderSessionCreateV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1001;
  static constexpr uint16_t kRecvCmdId = 1002;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out per attempt. touid is the first member;
  // the caller refuses an empty list before calling.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_type,
                                           const std::vector<int>& members,
                                           uiadaptor::SessionCreateRsp& rsp);

  // The reply into the record: code, then the session id and time only on
  // success with a session id, the text in every other case.
  static void ReadReply(const im::SessionCreateRsp& reply, uiadaptor::SessionCreateRsp& rsp);
};

}  // namespace util
