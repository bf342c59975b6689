// Keep-alive (11/12) on the chat-server connection. The reply has no result
// code: its interval takes that role.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderKeepAliveV1 : public RequestHander<11, 12> {
 public:
  // Sends the body-less request. The record reports every outcome: m_rcode
  // stays -996 unless a reply with an interval arrived, which makes it 0 and
  // sets the interval (seconds). Returns the transport code, -996 for a reply
  // without interval, else 0. Needs login; blocks up to 10 s.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, uiadaptor::KeepAliveRsp* out);
};

}  // namespace util
