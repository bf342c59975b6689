/*
 * Builds a profile update from optional values, waits for the reply and copies back its uid.
 */
#include "protocol/handlers/message_hander_update_user_info_v1.h"

#include "wire/UserInfo.pb.h"

namespace util {

int MessageHanderUpdateUserInfoV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int user_id,
                                                   const std::string* img_url, const std::string* name,
                                                   const std::string* mobile, const std::string* email,
                                                   const std::string* personal_sig, const std::string* position,
                                                   const std::string* phone, const std::string* ext_phone,
                                                   const std::string* password, uiadaptor::UpdateUserInfoRsp* out) {
  // A call that gives either of these numbers is refused before anything is sent or written to
  // `out`, even when the string is empty.
  if (phone || ext_phone) return kReplyNotParsed;
  im::UpdateUserInfoReq request;
  request.set_uid(user_id);
  // An id of 0 or below is put in the record up front, where a reply's uid can replace it; a
  // positive id is not echoed here.
  if (user_id <= 0) out->uid = user_id;
  // For these optional fields null means left out of the request, whereas a pointer to an empty
  // string sends the field as empty.
  if (img_url) request.set_img_url(*img_url);
  if (name) request.set_name(*name);
  if (mobile) request.set_mobile(*mobile);
  if (email) request.set_email(*email);
  if (personal_sig) request.set_personal_sig(*personal_sig);
  if (position) request.set_position(*position);
  if (password) request.set_password(*password);
  im::UpdateUserInfoRsp reply;
  return RunRequest(filter, kSend, uid, 0, &request, &reply, out, [&] {
    if (reply.has_uid()) out->uid = reply.uid();
  });
}

}  // namespace util
