#include "protocol/handlers/message_hander_session_change_property_v1.h"

#include "protocol/request_steps.h"
#include "wire/Session.pb.h"
#include "wire/Util.pb.h"
#include "wire/ret_code.h"

namespace util {

int MessageHanderSessionChangePropertyV1::SyncSendMessage(ChatMsgFilter& filter, int uid,
                                                          int session_id, const std::string* /*name*/,
                                                          const std::string* /*img_url*/,
                                                          const uint8_t* stay_on_top,
                                                          uiadaptor::MessageResponseBase& rsp) {
  im::SessionPropertyChgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  if (stay_on_top) request.set_pinned(*stay_on_top);
  im::UtilMsgRsp reply;
  const int result = SendRequest(filter, {kSendCmdId, static_cast<uint32_t>(uid), 0, true, 10, false},
                                 &request, reply, rsp);
  if (result != 0) return result;
  ReadReply(reply, rsp);
  return 0;
}

void MessageHanderSessionChangePropertyV1::ReadReply(const im::UtilMsgRsp& reply,
                                                     uiadaptor::MessageResponseBase& rsp) {
  rsp.m_rcode = wire::RetCode(reply);
  if (rsp.m_rcode != 0) rsp.m_rmsg = reply.ret_message();
}

}  // namespace util
