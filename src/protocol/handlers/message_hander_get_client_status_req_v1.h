// Presence poll (30/31): the statuses of users named by id or by company.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderGetClientStatusReqV1 : public RequestHander<30, 31> {
 public:
  // `timestamp` is the previous reply's (0 at first) and is always sent. The
  // record's time stamp is 0 unless a reply code of 0 brings the server's,
  // with one record per reported user (status passed through unchanged).
  // Needs login; blocks up to 10 s.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, const std::vector<int>& uids,
                                           const std::vector<int>& cids, int64_t timestamp,
                                           uiadaptor::GetUserStatusRsp* out);
};

}  // namespace util
