/*
 * Polls the presence of users picked by user id or company id. Both lists go out in one request,
 * and the reply becomes one record per reported user plus the time stamp to hand in at the next
 * poll.
 */
#include "protocol/handlers/message_hander_get_client_status_req_v1.h"

#include "wire/ChgStatusNotify.pb.h"

namespace util {

int MessageHanderGetClientStatusReqV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid,
                                                       const std::vector<int>& uids, const std::vector<int>& cids,
                                                       int64_t timestamp, uiadaptor::GetUserStatusRsp* out) {
  // Cleared before sending, so a failed poll cannot leave an older time stamp in a reused record.
  out->timestamp = 0;
  im::GetClientStatusReq request;
  for (int id : uids) request.add_uidlist(static_cast<uint32_t>(id));
  for (int id : cids) request.add_cidlist(static_cast<uint32_t>(id));
  request.set_timestamp(static_cast<uint64_t>(timestamp));
  im::GetClientStatusRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] {
    for (const im::ClientStatus& status : reply.clientstatus()) {
      uiadaptor::UserStatusData data;
      data.uid = static_cast<int>(status.uid());
      data.platform = static_cast<int>(status.platform());
      data.status = static_cast<int>(status.status());
      data.reason = 0;
      // Appends without clearing: entries already in the caller's list stay in front of the new
      // ones.
      out->user_status_list.push_back(data);
    }
    out->timestamp = static_cast<int64_t>(reply.timestamp());
  });
}

}  // namespace util
