// The common request steps for the replies whose text this client never
// reads (1108 and 1201): whatever the code, the record keeps its own m_rmsg.
#pragma once

#include <string>
#include <utility>

#include "protocol/handler_steps.h"

namespace util {

template <class Reply, class Fill>
int RunRequestWithoutText(ChatMsgFilter* filter, uint16_t send_id, uint32_t uid, uint32_t touid,
                          const google::protobuf::Message* request, Reply* reply,
                          uiadaptor::MessageResponseBase* record, Fill&& fill) {
  std::string kept = record->m_rmsg;
  const int result = RunRequest(filter, send_id, uid, touid, request, reply, record, std::forward<Fill>(fill));
  if (result == 0) record->m_rmsg = std::move(kept);
  return result;
}

}  // namespace util
