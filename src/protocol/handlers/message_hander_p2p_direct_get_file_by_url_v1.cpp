/*
 * Fetches one block of a file from a peer and lets it into the caller's record only after
 * CheckBlock has passed it. A refused block is logged and reported through the record's code and
 * text, and its data is not copied.
 */
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"

#include <utility>

#include "common/byte_sum.h"
#include "common/log_manager.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/handler_steps.h"
#include "wire/P2PMsg.pb.h"

namespace util {

// Returns the first fault found, or an empty text for a good block. The tests run from the cheap
// ones to the sum over all the data.
std::string MessageHanderP2pDirectGetFileByUrlV1::CheckBlock(const im_p2p::P2pDirectGetFileByUrlRsp& answer,
                                                             const std::string& file_url, int64_t block_index,
                                                             int block_size) {
  if (answer.file_url() != file_url) return "the answer names another file";
  if (answer.file_block_index() != block_index) return "the answer carries another block";
  const std::string& data = answer.file_response_bytes();
  const int64_t length = static_cast<int64_t>(data.size());
  if (length != answer.file_block_actrual_length()) return "the block is not as long as stated";
  // Shorter is allowed, as at the end of a file: with 4096 asked for, 1000 bytes pass and 4097 do
  // not.
  if (length > block_size) return "the block is longer than asked for";
  const std::string& check = answer.file_verify_bytes();
  // The bytes 200 and 100 add up to 300, so the check byte must be 44. The cast matters from 128
  // up, where a signed char would be negative and not match. The size test keeps an empty check
  // from being read as 0.
  if (check.size() != 1 || static_cast<unsigned char>(check[0]) != ByteSumModulo256(data.data(), data.size()))
    return "the check byte is wrong";
  return std::string();
}

int MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(ChatMsgFilter& filter, int uid, int block_size,
                                                          int64_t block_index, int64_t received_bytes,
                                                          uiadaptor::P2pDirectGetFileByUrlRsp* out,
                                                          const std::string& file_url) {
  im_p2p::P2pDirectGetFileByUrlReq request;
  request.set_file_url(file_url);
  request.set_file_block_size(block_size);
  request.set_file_block_index(block_index);
  request.set_file_successful_download_bytes(received_bytes);
  request.set_file_verify_method(kVerifyMethodSum);
  im_p2p::P2pDirectGetFileByUrlRsp answer;
  return RunRequest(&filter, kSendCmdId, static_cast<uint32_t>(uid), 0, &request, &answer, out, [&] {
    const std::string fault = CheckBlock(answer, file_url, block_index, block_size);
    if (!fault.empty()) {
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: block %lld refused: %s", "util::MessageHanderP2pDirectGetFileByUrlV1",
                    static_cast<long long>(block_index), fault.c_str());
      // This replaces the code taken from the reply, so a caller has to read m_rcode before using
      // the block.
      out->m_rcode = kBadBlock;
      out->m_rmsg = fault;
      return;
    }
    out->file_url = answer.file_url();
    out->file_block_index = answer.file_block_index();
    out->file_block_actrual_length = answer.file_block_actrual_length();
    out->file_verify_method = answer.file_verify_method();
    out->file_verify_bytes = answer.file_verify_bytes();
    // Has to come after CheckBlock, which reads these bytes; the move leaves the answer without
    // dependable data.
    out->file_response_bytes = std::move(*answer.mutable_file_response_bytes());  // a block is large: no copy
  });
}

}  // namespace util
