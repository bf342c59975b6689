// The server relay, requesting side: command 121 carries an inner request
// (an offer 50001 or a finish notice 50005) to another signed-in client, and
// 122 brings its inner answer back. Registered on the main connection.
#pragma once

#include <cstdint>

#include "protocol/message_hander_base.h"

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace im_p2p {
class P2pDirectFinishFileTransferReq;
class P2pMessageReq;
}  // namespace im_p2p

namespace util {

class ChatMsgFilter;

class MessageHanderP2pTransferMessageV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 121;
  static constexpr uint16_t kRecvCmdId = 122;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Wraps `inner_request` as `inner_cmd` in 121 to `touid` and waits for the
  // 122 (no login check, 5 s, resent). 0 with `inner_answer` parsed from the
  // relay's body; -995 when the inner request cannot be serialised; -996 when
  // the relay reply lacks ret_code (its value is not examined) or its body does
  // not parse as `inner_answer`; otherwise the filter's code.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int touid, int inner_cmd,
                                           const google::protobuf::Message& inner_request,
                                           google::protobuf::Message* inner_answer);

  // Relays a finish notice (inner 50005) without waiting, under a fresh
  // sequence number; its late 122 reaches this handler's default
  // HandleMessage. 0 once queued, -995, or -997 without connection.
  [[nodiscard]] static int AsyncSendMessage(ChatMsgFilter& filter, int uid, int touid,
                                            const im_p2p::P2pDirectFinishFileTransferReq& inner_request);

  // The envelope this client sends: os_type 0, "windows", an empty (present)
  // mobile_type. False when the inner message cannot be serialised.
  [[nodiscard]] static bool BuildEnvelope(int inner_cmd, const google::protobuf::Message& inner_request,
                                          im_p2p::P2pMessageReq* envelope);
};

}  // namespace util
