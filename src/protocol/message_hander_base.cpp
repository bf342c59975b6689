/*
 * Logs and refuses a frame no override handles, such as a reply whose request has already stopped
 * waiting.
 */
#include "protocol/message_hander_base.h"

#include "common/log_manager.h"

namespace util {

bool MessageHanderBase::HandleMessage(ChatMessagePtr frame) {
  WriteLevelLog(LOG_LEVEL_ERROR,
                "Default message handling, shouldn't be here, Seq not found in seq send map: seq = %d",
                frame ? static_cast<int>(frame->seq) : 0);
  return false;
}

}  // namespace util
