/*
 * Builds the pin request for one session and waits for a generic reply, from which no extra fields
 * are copied here.
 */
#include "protocol/handlers/message_hander_session_change_property_v1.h"

#include "wire/Session.pb.h"
#include "wire/Util.pb.h"

namespace util {

int MessageHanderSessionChangePropertyV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid,
                                                          int session_id, const std::string* /*name*/,
                                                          const std::string* /*img_url*/,
                                                          const uint8_t* stay_on_top,
                                                          uiadaptor::MessageResponseBase* out) {
  im::SessionPropertyChgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  // A null pointer leaves the field out, while a pointed-to 0 is sent, so unpinning stays distinct
  // from not touching the pin.
  if (stay_on_top) request.set_pinned(*stay_on_top);
  im::UtilMsgRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [] {});
}

}  // namespace util
