// Logout report (21/22): registered on the chat-server connection but never
// sent; a frame 22 finds no waiter and is logged and dropped by the base.
#pragma once

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderReportLogoutEventV1 : public RequestHander<21, 22> {};

}  // namespace util
