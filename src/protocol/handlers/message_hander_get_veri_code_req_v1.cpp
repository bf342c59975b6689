/*
 * Sends a mobile number through the shared request steps under header uid 0; the empty callback
 * copies no reply data.
 */
#include "protocol/handlers/message_hander_get_veri_code_req_v1.h"

#include "wire/Register.pb.h"
#include "wire/Util.pb.h"

namespace util {

int MessageHanderGetVeriCodeReqV1::SyncSendMessage(uiadaptor::MessageResponseBase* out, const std::string& mobile,
                                                   ChatMsgFilter* filter, bool check_mobile) {
  im::GetVeriCodeReq request;
  request.set_mobile(mobile);
  // Without the check the field stays unset rather than going out as 0.
  if (check_mobile) request.set_check_mobile(1);
  im::UtilMsgRsp reply;
  return RunRequest(filter, kSend, 0, 0, &request, &reply, out, [] {});
}

}  // namespace util
