/*
 * Reports the user's own presence in one blocking request; the reply has no fields of its own to
 * copy, hence the empty fill step.
 */
#include "protocol/handlers/message_hander_chg_client_status_req_v1.h"

#include "wire/ChgStatusNotify.pb.h"

namespace util {

int MessageHanderChgClientStatusReqV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int status,
                                                       uiadaptor::ChgClientStatusRsp* out) {
  im::ChgClientStatusReq request;
  im::ClientStatus* own = request.mutable_clientstatus();
  own->set_uid(uid);
  // A null filter yields platform 0 here, but the same null pointer still goes on to RunRequest.
  own->set_platform(filter ? filter->ReservedHeaderByte() : 0);
  own->set_status(static_cast<uint32_t>(status));
  im::ChgClientStatusRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [] {});
}

}  // namespace util
