// 9/10: the organisation of a list of companies, whole or the changes after a
// time stamp.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class GetOrganizationRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderGetOrganizationV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 9;
  static constexpr uint16_t kRecvCmdId = 10;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. update_time 0 asks for everything.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid,
                                           const std::vector<int>& company_ids, int64_t update_time,
                                           uiadaptor::GetOrganizationRsp& rsp);

  // One entry per organisation of the reply, each record complete (absent
  // fields at their defaults); max_update_time is the largest update_time of
  // the reply's members, departments and companies, compared as unsigned.
  // A bad piece of an id list is skipped with a WARNING.
  static void ReadReply(const im::GetOrganizationRsp& reply, uiadaptor::GetOrganizationRsp& rsp);
};

}  // namespace util
