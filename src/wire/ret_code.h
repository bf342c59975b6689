// The result code of a reply, read the one way the client reads it.
//
// Replies declare `ret_code` as int32 in some files and uint32 in others; the
// server's codes are signed (-2005 travels as 4294965291 in a uint32 field).
// Every reply is read through RetCode so both declarations give the same value.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace google {
namespace protobuf {
class Message;
}  // namespace protobuf
}  // namespace google

namespace wire {

// The 32 bits of a code as a signed value (two's complement).
inline int32_t SignedCode(uint32_t bits) {
  int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline int32_t SignedCode(int32_t value) { return value; }

// `ret_code` of a generated reply class.
template <class Reply>
int32_t RetCode(const Reply& reply) {
  using Declared = decltype(reply.ret_code());
  static_assert(std::is_same<Declared, int32_t>::value || std::is_same<Declared, uint32_t>::value,
                "ret_code is declared int32 or uint32");
  return SignedCode(reply.ret_code());
}

// The same for a message known only by its descriptor. Returns false when the
// message has no `ret_code` field of a 32-bit integer type or the field is unset.
[[nodiscard]] bool ReadRetCode(const google::protobuf::Message& reply, int32_t* code);

}  // namespace wire
