/*
 * Asks the server in one blocking request whether a verification code fits a mobile number, and
 * copies the uid from the reply.
 */
#include "protocol/handlers/message_hander_check_verify_code_req_v1.h"

#include "wire/Register.pb.h"

namespace util {

int MessageHanderCheckVerifyCodeReqV1::SyncSendMessage(uiadaptor::VerifyCodeRsp* out, const std::string& mobile,
                                                       const std::string& code, ChatMsgFilter* filter, int type) {
  im::CheckVeriCodeReq request;
  request.set_mobile(mobile);
  request.set_veri_code(code);
  request.set_type(type);
  im::CheckVeriCodeRsp reply;
  return RunRequest(filter, kSend, 0, 0, &request, &reply, out, [&] {
    // Without a uid in the reply, out->uid keeps its earlier value instead of being overwritten
    // with 0.
    if (reply.has_uid()) out->uid = reply.uid();
  });
}

}  // namespace util
