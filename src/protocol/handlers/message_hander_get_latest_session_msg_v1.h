// 1103/1104: the session list, each session with its latest message, and the
// read positions of further sessions.
#pragma once

#include <cstdint>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class GetSessionAndFirstMsgRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderGetLatestSessionMsgV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1103;
  static constexpr uint16_t kRecvCmdId = 1104;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. `timestamp` is the user's last
  // session-list time stamp; the third argument is not used.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int unused,
                                           int64_t timestamp, uiadaptor::GetLatestSessionMsgRsp& rsp);

  // Code and text as every reply; the sessions of a known type in reply order,
  // and every complete read position.
  static void ReadReply(const im::GetSessionAndFirstMsgRsp& reply,
                        uiadaptor::GetLatestSessionMsgRsp& rsp);
};

}  // namespace util
