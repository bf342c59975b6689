/*
 * Sends a session's new name and waits for the reply; the empty last argument to RunRequest means
 * that no field specific to this reply is copied.
 */
#include "protocol/handlers/message_hander_session_name_change_v1.h"

#include "wire/Session.pb.h"

namespace util {

int MessageHanderSessionNameChangeV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int session_id,
                                                      const std::string& name,
                                                      uiadaptor::SessionNameChgRsp* out) {
  im::SessionNameChgReq request;
  request.set_session_id(static_cast<uint32_t>(session_id));
  request.set_session_name(name);
  im::SessionNameChgRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [] {});
}

}  // namespace util
