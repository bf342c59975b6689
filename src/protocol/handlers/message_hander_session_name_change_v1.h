// 1005/1006: renames a session.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderSessionNameChangeV1 : public RequestHander<1005, 1006> {
 public:
  // Blocks the caller up to the time-out. The name (UTF-8) is always sent,
  // also when empty.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                           const std::string& name, uiadaptor::SessionNameChgRsp* out);
};

}  // namespace util
