// 70/71: the department-update request. Registered on the main connection so
// that its ids are known, but never sent: a frame 71 finds no waiter and ends
// in the base's default handling.
#pragma once

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderUpdateDeptReqV1 : public RequestHander<70, 71> {};

}  // namespace util
