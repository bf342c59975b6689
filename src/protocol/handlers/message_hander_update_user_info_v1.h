// Own profile update (17/18): the signed-in user changes the texts of the
// own profile. Only the texts handed over travel.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderUpdateUserInfoV1 : public RequestHander<17, 18> {
 public:
  // `user_id` is the request's uid; it goes into `out` first when it is 0
  // or below, and a reply code of 0 with a uid replaces it. Each text given
  // (non-null) sets its field; the password is the new one as the caller
  // prepared it and is never logged. A phone or extension-phone text cannot
  // be carried: giving either returns -996 at once, sending nothing and
  // leaving `out` alone. Needs login; blocks up to 10 s.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int user_id,
                                           const std::string* img_url, const std::string* name,
                                           const std::string* mobile, const std::string* email,
                                           const std::string* personal_sig, const std::string* position,
                                           const std::string* phone, const std::string* ext_phone,
                                           const std::string* password, uiadaptor::UpdateUserInfoRsp* out);
};

}  // namespace util
