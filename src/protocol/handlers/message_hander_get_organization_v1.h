// 9/10: the organisation of a list of companies, whole or the changes after a
// time stamp.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/handler_steps.h"

namespace im {
class GetOrganizationRsp;
}  // namespace im

namespace util {

class MessageHanderGetOrganizationV1 : public RequestHander<9, 10> {
 public:
  // Blocks the caller up to the time-out. update_time 0 asks for everything.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid,
                                           const std::vector<int>& company_ids, int64_t update_time,
                                           uiadaptor::GetOrganizationRsp* out);

  // A reply with code 0: one entry per organisation, each record complete
  // (absent fields at their defaults), and max_update_time, the largest
  // update_time of its members, departments and companies compared as
  // unsigned. A reply without organisations leaves its text instead. A bad
  // piece of an id list is skipped with a WARNING; the rest is kept.
  static void FillReply(const im::GetOrganizationRsp& reply, uiadaptor::GetOrganizationRsp* out);
};

}  // namespace util
