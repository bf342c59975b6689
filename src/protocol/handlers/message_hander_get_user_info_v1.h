// User short information (19/20): names and head images of users by id.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderGetUserInfoV1 : public RequestHander<19, 20> {
 public:
  // Asks for `uids` in order (the list may be empty); for a reply code of 0
  // appends one record per user the server knows, in its order. Needs
  // login; blocks up to 10 s.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, const std::vector<int>& uids,
                                           uiadaptor::GetUserShortInfoRsp* out);
};

}  // namespace util
