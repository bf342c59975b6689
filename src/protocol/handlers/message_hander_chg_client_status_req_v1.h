// Own presence report (32/33): the signed-in user is active again or idle.
#pragma once

#include <cstdint>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderChgClientStatusReqV1 : public RequestHander<32, 33> {
 public:
  // Reports `status` for `uid` with the platform the filter writes into the
  // last byte of every frame header. Needs login; blocks up to 10 s.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int status,
                                           uiadaptor::ChgClientStatusRsp* out);
};

}  // namespace util
