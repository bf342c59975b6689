// 1107/1108: reports how far the user has read a session, or asks the server
// to drop a session's history (message id 0 and a start message id).
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderReportReadedMsgV1 : public RequestHander<1107, 1108> {
 public:
  // Blocks the caller up to the time-out. start_msg_id is sent only above 0.
  // The record takes the reply's code only, never its text.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id, int msg_id,
                                           int start_msg_id, uiadaptor::ReportReadedMsgRsp* out);
};

}  // namespace util
