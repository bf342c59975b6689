/*
 * Looks up short profiles for a list of user ids in one blocking request and appends one record
 * per user in the reply, in the reply's order.
 */
#include "protocol/handlers/message_hander_get_user_info_v1.h"

#include "wire/UserInfo.pb.h"

namespace util {

int MessageHanderGetUserInfoV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, const std::vector<int>& uids,
                                                uiadaptor::GetUserShortInfoRsp* out) {
  im::GetUserInfoReq request;
  for (int id : uids) request.add_uid(id);
  im::GetUserInfoRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] {
    for (const im::UserInfoData& user : reply.user_info_list()) {
      uiadaptor::UserShortInfoData data;
      data.uid = user.uid();
      // Name and image address are copied unchecked, so an absent one reads as its protobuf
      // default.
      data.name = user.name();
      data.img_url = user.img_url();
      data.operation_type = 0;
      out->user_list.push_back(std::move(data));
    }
  });
}

}  // namespace util
