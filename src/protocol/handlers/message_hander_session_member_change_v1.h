// 1003/1004: adds members to a session or removes them.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class SessionMemberChgRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderSessionMemberChangeV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1003;
  static constexpr uint16_t kRecvCmdId = 1004;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. change_type 1 adds, 2 removes.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                           int change_type, const std::vector<int>& members,
                                           uiadaptor::SessionMemberChgRsp& rsp);

  // Code; the session id on success with one, the text in every other case.
  static void ReadReply(const im::SessionMemberChgRsp& reply, uiadaptor::SessionMemberChgRsp& rsp);
};

}  // namespace util
