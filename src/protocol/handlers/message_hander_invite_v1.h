// Invitation (23/24): registered on the chat-server connection but never
// sent; a frame 24 finds no waiter and is logged and dropped by the base.
#pragma once

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderInviteV1 : public RequestHander<23, 24> {};

}  // namespace util
