// The message record as the message handlers build it from a pushed message
// or a history element.
#pragma once

#include "records/msg_data.h"

namespace im {
class MsgData;
}  // namespace im

namespace util {

// Fills `out` (default-constructed by the caller) from a message that carries
// msg_id. With keep_previous_id false, previous_msg_id_of_this_session_in_server
// stays 0 (history pages do not use it).
void FillReceivedMsgData(const im::MsgData& wire, bool keep_previous_id, uiadaptor::MsgData& out);

}  // namespace util
