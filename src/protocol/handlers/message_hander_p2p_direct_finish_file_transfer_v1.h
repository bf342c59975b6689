// The end of a direct transfer, sent by either side: 50005 on the outgoing
// direct link, or inner 50005 of the server relay (waiting or not); the answer
// is 50006.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace util {

class ChatMsgFilter;

class MessageHanderP2pDirectFinishFileTransferV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 50005;
  static constexpr uint16_t kRecvCmdId = 50006;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // On the outgoing direct link (no login check, 5 s, not resent). `requestor`
  // 1 is the receiving side, 0 the offering side; `result_code` the sender's
  // verdict. Maps ret_code (and ret_message when not 0) into `out`.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& link, int uid, int requestor, int result_code,
                                           uiadaptor::P2pDirectFinishFileTransferRsp* out,
                                           const std::string& file_url, const std::string& result_text);

  // The same through the relay to `touid`, waiting for the answer.
  [[nodiscard]] static int SyncSendTransferMessage(ChatMsgFilter& filter, int uid, int touid, int requestor,
                                                   int result_code, uiadaptor::P2pDirectFinishFileTransferRsp* out,
                                                   const std::string& file_url, const std::string& result_text);

  // The same through the relay without waiting (a fresh sequence number).
  [[nodiscard]] static int AsyncSendTransferMessage(ChatMsgFilter& filter, int uid, int touid, int requestor,
                                                    int result_code, const std::string& file_url,
                                                    const std::string& result_text);
};

}  // namespace util
