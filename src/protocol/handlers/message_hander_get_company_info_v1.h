// 15/16: the company-information request. Registered on the main connection so
// that its ids are known, but never sent: a frame 16 finds no waiter and ends
// in the default handling of the base.
#pragma once

#include <cstdint>

#include "protocol/message_hander_base.h"

namespace util {

class MessageHanderGetCompanyInfoV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 15;
  static constexpr uint16_t kRecvCmdId = 16;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }
};

}  // namespace util
