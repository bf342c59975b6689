// The handlers of the chat-server connection, registered in one place before
// the connection is first used: every request and push of that connection,
// and none of the short connections (1, 1300) or of the direct links.
#pragma once

#include <vector>

#include "protocol/message_hander_base.h"

namespace util {

class ChatMsgFilter;
class ChatMsgOwner;

// Creates the 31 handlers (push handlers hand up to `owner`), registers them
// on `filter` and returns them; they live as long as the filter keeps them.
std::vector<MessageHanderPtr> RegisterMainConnectionHandlers(ChatMsgFilter& filter, ChatMsgOwner* owner);

}  // namespace util
