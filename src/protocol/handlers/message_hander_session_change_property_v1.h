// 1009, answered by 1110: pins a session to the top of the list or unpins it.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderSessionChangePropertyV1 : public RequestHander<1009, 1110> {
 public:
  // Blocks the caller up to the time-out. Only session_id and, when given,
  // the stay-on-top byte are sent; name and image address carry nothing.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                           const std::string* name, const std::string* img_url,
                                           const uint8_t* stay_on_top,
                                           uiadaptor::MessageResponseBase* out);
};

}  // namespace util
