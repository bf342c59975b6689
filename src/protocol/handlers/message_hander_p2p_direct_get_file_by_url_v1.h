// One block of an offered file, asked for on the outgoing direct link to the
// offering client's listener: request 50003, answer 50004.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/message_hander_base.h"
#include "records/responses.h"

namespace im_p2p {
class P2pDirectGetFileByUrlRsp;
}  // namespace im_p2p

namespace util {

class ChatMsgFilter;

class MessageHanderP2pDirectGetFileByUrlV1 : public MessageHanderBase {
 public:
  static constexpr uint16_t kSendCmdId = 50003;
  static constexpr uint16_t kRecvCmdId = 50004;
  static constexpr int kVerifyMethodSum = 1;  // one byte: the sum of the data modulo 256
  // A block answer that does not match its request (m_rcode, with result 0).
  static constexpr int kBadBlock = -109;

  uint16_t GetSendCmdId() const override { return kSendCmdId; }
  uint16_t GetRecvCmdId() const override { return kRecvCmdId; }

  // Asks for block `block_index` (no login check, 5 s, not resent) and maps
  // the answer into `out`: m_rcode, m_rmsg when it is not 0, and for 0 the
  // echoed key and index, the length, the check value and the data. An answer
  // that does not echo the key or index, whose data differs from its stated
  // length or exceeds `block_size`, or whose check byte is wrong gives m_rcode
  // -109 and no data, so the caller ends the transfer instead of writing it.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter& filter, int uid, int block_size, int64_t block_index,
                                           int64_t received_bytes, uiadaptor::P2pDirectGetFileByUrlRsp* out,
                                           const std::string& file_url);

  // The check of a successful answer against its request; empty when it holds.
  static std::string CheckBlock(const im_p2p::P2pDirectGetFileByUrlRsp& answer, const std::string& file_url,
                                int64_t block_index, int block_size);
};

}  // namespace util
