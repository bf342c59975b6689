// 1200/1201: temporary credentials for the cloud object store.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/handler_steps.h"

namespace im {
class GetOssTokenRsp;
}  // namespace im

namespace util {

class MessageHanderGetAliyunOssTokenV1 : public RequestHander<1200, 1201> {
 public:
  // Blocks the caller up to the time-out. store_type 1: store_id is a
  // session; 2: the user whose head images are read or written. The fourth
  // argument is not used; more_store_ids may be null. The record takes the
  // reply's code, never its text. The credentials are never logged.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int store_type, int store_id,
                                           int unused, uiadaptor::GetAliyunOssTokenRsp* out,
                                           const std::vector<int>* more_store_ids = nullptr);

  // A reply with code 0: the token (empty texts and 0 when the reply has
  // none) and fetch_time = now in whole seconds, in milliseconds.
  static void FillReply(const im::GetOssTokenRsp& reply, uiadaptor::GetAliyunOssTokenRsp* out);
};

}  // namespace util
