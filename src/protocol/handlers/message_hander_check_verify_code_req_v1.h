// Verification-code check (5/6): is the code the user typed the one the
// server sent to this mobile number. Sent before any user is signed in.
#pragma once

#include <string>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderCheckVerifyCodeReqV1 : public RequestHander<5, 6> {
 public:
  // Sends the number, the code and the kind of check (header uid 0). For a
  // reply code of 0 the owner's uid, when the reply has one, goes into
  // `out`. Blocks up to 10 s per try, three tries.
  [[nodiscard]] static int SyncSendMessage(uiadaptor::VerifyCodeRsp* out, const std::string& mobile,
                                           const std::string& code, ChatMsgFilter* filter, int type);
};

}  // namespace util
