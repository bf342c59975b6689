/*
 * Converts a frame between header fields, wire bytes and ciphertext. To send, SetBody or
 * AllocateBody sizes the buffer, BorrowTail may add outside bytes, EncodeHeader writes the fields
 * and EncryptBody replaces the body. To receive, DecodeHeader must come first, since AllocateBody
 * takes its size from bodylen; DecryptBody follows once the body has been read. Every resize keeps
 * the first 22 bytes, so BodySize cannot go below zero.
 */
#include "protocol/chat_message.h"

#include <cstring>

#include "common/log_manager.h"
#include "protocol/xxtea.h"

namespace util {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Widened before shifting: a top byte of 0x80 or more would otherwise shift into the sign bit of
// an int.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Resizes the buffer and gives back memory a much larger earlier body left.
void Resize(FrameBuffer* buffer, size_t size) {
  buffer->resize(size);
  // For a 100-byte body, size is 122 and the limit 122 + 61 + 4096 = 4279 bytes of capacity; a
  // buffer kept from a large body is above it, while small changes cause no reallocation here.
  if (buffer->capacity() > size + size / 2 + 4096) buffer->shrink_to_fit();
}

}  // namespace

int CheckSendBodyLength(size_t length) {
  return length > kMaxSendBodyLength ? kErrorBodyTooLarge : 0;
}

ChatMessageV1::ChatMessageV1() : buffer_(kFrameHeaderLength, 0) {}

bool ChatMessageV1::DecodeHeader() {
  const uint8_t* h = RawHeader();
  if (h[0] != kFrameMagic) return false;
  version = h[1];
  bodylen = Get32(h + 2);
  cmdid = Get16(h + 6);
  seq = Get32(h + 8);
  encrypt = h[12];
  uid = Get32(h + 13);
  touid = Get32(h + 17);
  reserved = h[21];
  if (bodylen > kMaxFrameBodyLength) {
    bodylen = 0;
    return false;
  }
  return true;
}

void ChatMessageV1::EncodeHeader() {
  uint8_t* h = RawHeader();
  h[0] = kFrameMagic;
  h[1] = version;
  Put32(h + 2, bodylen);
  Put16(h + 6, cmdid);
  Put32(h + 8, seq);
  h[12] = encrypt;
  Put32(h + 13, uid);
  Put32(h + 17, touid);
  h[21] = reserved;
}

int ChatMessageV1::SetBody(const void* data, size_t length) {
  if (CheckSendBodyLength(length) != 0) {
    WriteLevelLog(LOG_LEVEL_ERROR,
                  "util::ChatMessageV1::SetBody: body of %zu bytes for command %u exceeds %u "
                  "bytes, frame refused",
                  length, unsigned(cmdid), unsigned(kMaxSendBodyLength));
    return kErrorBodyTooLarge;
  }
  Resize(&buffer_, kFrameHeaderLength + length);
  if (length) std::memcpy(Body(), data, length);
  bodylen = static_cast<uint32_t>(length);
  tail_ = nullptr;
  tail_size_ = 0;
  return 0;
}

void ChatMessageV1::BorrowTail(const void* data, size_t size) {
  // A zero size gives a null tail, so testing tail_ is enough to know whether there is one.
  tail_ = size > 0 ? static_cast<const uint8_t*>(data) : nullptr;
  tail_size_ = tail_ ? size : 0;
  bodylen = static_cast<uint32_t>(BodySize() + tail_size_);
}

void ChatMessageV1::OwnBody() {
  if (!tail_) return;
  const size_t at = buffer_.size();
  buffer_.resize(at + tail_size_);
  std::memcpy(buffer_.data() + at, tail_, tail_size_);
  tail_ = nullptr;
  tail_size_ = 0;
}

void ChatMessageV1::AllocateBody() {
  // DecodeHeader has bounded bodylen; a record never holds more than that.
  const size_t length = bodylen <= kMaxFrameBodyLength ? bodylen : 0;
  Resize(&buffer_, kFrameHeaderLength + length);
}

void ChatMessageV1::ReplaceBody(const std::string& body) {
  Resize(&buffer_, kFrameHeaderLength + body.size());
  if (!body.empty()) std::memcpy(Body(), body.data(), body.size());
  bodylen = static_cast<uint32_t>(body.size());
  tail_ = nullptr;
  tail_size_ = 0;
}

int ChatMessageV1::EncryptBody(const std::string& session_key) {
  if (encrypt != 1 || BodySize() + tail_size_ == 0) return 0;
  const std::optional<XxteaKey> key = XxteaKeyFromSessionKey(session_key);
  if (!key) return 0;
  // The cipher reads one contiguous run and BodySize leaves a tail out, so the tail is copied in
  // first.
  OwnBody();
  // The ciphertext length is known before enciphering: 4 * (ceil(n/4) + 1).
  const size_t cipher_length = 4 * ((BodySize() + 3) / 4 + 1);
  // 1,199,996 bytes give 4 * (299,999 + 1) = 1,200,000, which passes; one byte more gives
  // 1,200,004 and is refused.
  if (cipher_length > kMaxFrameBodyLength) {
    WriteLevelLog(LOG_LEVEL_ERROR,
                  "util::ChatMessageV1::EncryptBody: ciphertext of %zu bytes for command %u "
                  "seq %u exceeds %u bytes, frame dropped",
                  cipher_length, unsigned(cmdid), unsigned(seq), unsigned(kMaxFrameBodyLength));
    return kErrorBodyTooLarge;
  }
  // The cipher's result is a separate string, complete before the buffer is resized. ReplaceBody
  // changes bodylen, so the header must be encoded again after it.
  ReplaceBody(XxteaEncrypt(Body(), BodySize(), *key));
  EncodeHeader();
  return 0;
}

void ChatMessageV1::DecryptBody(const std::string& session_key) {
  if (encrypt != 1 || BodySize() == 0) return;
  const std::optional<XxteaKey> key = XxteaKeyFromSessionKey(session_key);
  if (!key) return;
  // The raw header is not re-encoded: it keeps the received length while bodylen takes that of the
  // plaintext.
  ReplaceBody(XxteaDecrypt(Body(), BodySize(), *key));
}

}  // namespace util
