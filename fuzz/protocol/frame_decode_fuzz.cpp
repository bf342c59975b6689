// A received frame from outside: header decode, then the body deciphered with
// or without a session key. Input: one flag byte (bit 0: a key is in force),
// 16 key bytes when it is, the 22 header bytes, then the body bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/chat_message.h"
#include "protocol/xxtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool with_key = data[0] & 1;
  size_t at = 1;
  std::string key;
  if (with_key) {
    if (size < at + 16) return 0;
    key.assign(reinterpret_cast<const char*>(data + at), 16);
    at += 16;
  }
  if (size < at + util::kFrameHeaderLength) return 0;
  util::ChatMessageV1 frame;
  std::memcpy(frame.RawHeader(), data + at, util::kFrameHeaderLength);
  at += util::kFrameHeaderLength;
  if (!frame.DecodeHeader()) {
    if (frame.bodylen != 0 && frame.RawHeader()[0] == util::kFrameMagic) std::abort();
    return 0;
  }
  if (frame.bodylen > util::kMaxFrameBodyLength) std::abort();
  frame.AllocateBody();
  const size_t available = size - at;
  const size_t copied = available < frame.BodySize() ? available : frame.BodySize();
  std::memcpy(frame.Body(), data + at, copied);
  // The body is not zeroed when sized; what the input lacks is zero here.
  std::memset(frame.Body() + copied, 0, frame.BodySize() - copied);
  const size_t before = frame.BodySize();
  frame.DecryptBody(key);
  if (frame.BodySize() > before || frame.bodylen != frame.BodySize()) std::abort();
  if (frame.WireSize() != util::kFrameHeaderLength + frame.bodylen) std::abort();

  // The cipher alone over the raw remainder, and a round trip of it.
  if (with_key) {
    const util::XxteaKey k = *util::XxteaKeyFromSessionKey(key);
    const std::string plain = util::XxteaDecrypt(data + at, available, k);
    if (plain.size() > available) std::abort();
    const std::string cipher = util::XxteaEncrypt(plain.data(), plain.size(), k);
    if (!plain.empty() && util::XxteaDecrypt(cipher.data(), cipher.size(), k) != plain) std::abort();
  }
  return 0;
}
