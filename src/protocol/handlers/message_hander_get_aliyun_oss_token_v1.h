// 1200/1201: temporary credentials for the cloud object store.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im {
class GetOssTokenRsp;
}  // namespace im

namespace util {

class ChatMsgFilter;

class MessageHanderGetAliyunOssTokenV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 1200;
  static constexpr uint16_t kRecvCmdId = 1201;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Blocks the caller up to the time-out. store_type 1: store_id is a session;
  // 2: a user's head images. more_store_ids may be null. The fourth argument
  // is not used. The credentials are never written to a log.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int store_type,
                                           int store_id, int unused,
                                           uiadaptor::GetAliyunOssTokenRsp& rsp,
                                           const std::vector<int>* more_store_ids = nullptr);

  // The code only (the text is never kept); on success the token (empty texts
  // and 0 when the reply has none), fetch_time = now in whole seconds * 1000.
  static void ReadReply(const im::GetOssTokenRsp& reply, uiadaptor::GetAliyunOssTokenRsp& rsp);
};

}  // namespace util
