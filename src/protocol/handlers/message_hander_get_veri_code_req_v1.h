// Verification-code request (60/61): have the server send a code by SMS to
// a mobile number. Sent before any user is signed in.
#pragma once

#include <string>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderGetVeriCodeReqV1 : public RequestHander<60, 61> {
 public:
  // Sends the number (header uid 0), with the number check asked for when
  // `check_mobile` is set. The reply has no data beyond its code and text.
  // Blocks up to 10 s per try, three tries.
  [[nodiscard]] static int SyncSendMessage(uiadaptor::MessageResponseBase* out, const std::string& mobile,
                                           ChatMsgFilter* filter, bool check_mobile);
};

}  // namespace util
