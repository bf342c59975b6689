// 15/16: the company-information request. Registered on the main connection so
// that its ids are known, but never sent: a frame 16 finds no waiter and ends
// in the base's default handling.
#pragma once

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderGetCompanyInfoV1 : public RequestHander<15, 16> {};

}  // namespace util
