// 1107/1108: reports how far the user has read a session, or asks the server
// to drop a session's history (message id 0 and a start message id).
#pragma once

#include <cstdint>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class ReportReadedMsgRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderReportReadedMsgV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1107;
  static constexpr uint16_t kRecvCmdId = 1108;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. start_msg_id is sent only above 0.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int session_id,
                                           int msg_id, int start_msg_id,
                                           uiadaptor::ReportReadedMsgRsp& rsp);

  // The code only: the reply's text is never kept, whatever the code.
  static void ReadReply(const im::ReportReadedMsgRsp& reply, uiadaptor::ReportReadedMsgRsp& rsp);
};

}  // namespace util
