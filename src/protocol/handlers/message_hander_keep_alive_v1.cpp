/*
 * Runs one keep-alive exchange and turns the presence of an interval in the reply into the result
 * code.
 */
#include "protocol/handlers/message_hander_keep_alive_v1.h"

#include "wire/KeepAlive.pb.h"

namespace util {

int MessageHanderKeepAliveV1::SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, uiadaptor::KeepAliveRsp* out) {
  // Preset, so the keep-alive thread sees a failure whatever happens below.
  out->m_rcode = kReplyNotParsed;
  im::KeepAliveRsp reply;
  bool has_interval = false;
  const int result = RunRequest(filter, kSend, uid, 0, nullptr, &reply, out, [&] {
    has_interval = reply.has_interval();
    if (!has_interval) return;
    out->interval = reply.interval();
    out->m_rcode = 0;
  });
  if (result != 0) return result;
  // Still false when the callback never ran, so a missing interval and a skipped callback both end
  // as -996.
  if (!has_interval) {
    out->m_rmsg = "Response message has no code element";
    return kReplyNotParsed;
  }
  return 0;
}

}  // namespace util
