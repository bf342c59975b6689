// One frame of the client protocol: the 22-byte big-endian header and its body.
//
// Header on the wire: magic 0xAB, version, bodylen (4), cmdid (2), seq (4),
// encrypt, uid (4), touid (4), reserved. The record keeps the raw header and
// the body in one buffer sized to the body, so header and body leave in one
// write. A record belongs to one thread at a time; received frames are shared
// read-only through reference-counted pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace util {

constexpr size_t kFrameHeaderLength = 22;
constexpr uint8_t kFrameMagic = 0xAB;
// Largest body a header may announce.
constexpr uint32_t kMaxFrameBodyLength = 1200000;
// Largest body a frame may be built with: its ciphertext (4 * (ceil(n/4) + 1)
// bytes) still fits the limit above.
constexpr uint32_t kMaxSendBodyLength = 1199996;
// Result of a send whose body is too large to travel.
constexpr int kErrorBodyTooLarge = -995;

// 0 when a body of `length` bytes may be sent, else kErrorBodyTooLarge. The
// body is refused whole, never cut, on every connection.
[[nodiscard]] int CheckSendBodyLength(size_t length);

// Leaves the bytes a resize adds uninitialised: a frame's body is always
// filled, by a read, a copy or a serialisation, right after it is sized, and
// zeroing a block-sized body first would cost as much as filling it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using FrameBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

class ChatMessageV1 {
 public:
  // A frame for reading: version 1, cmdid 0, seq 1, encrypt 0, uid 1, touid 1,
  // reserved 0, bodylen 0, header_included 0. DecodeHeader overwrites them.
  ChatMessageV1();

  // Fills the header fields from RawHeader(). False when the magic is not 0xAB
  // (every field unchanged) or when bodylen exceeds kMaxFrameBodyLength
  // (bodylen 0, the other fields filled).
  [[nodiscard]] bool DecodeHeader();
  // Writes RawHeader() from the header fields.
  void EncodeHeader();

  // The 22 header bytes in wire form.
  uint8_t* RawHeader() { return buffer_.data(); }
  const uint8_t* RawHeader() const { return buffer_.data(); }

  // The body: BodySize() bytes behind the header (with a borrowed tail, the
  // part before it).
  uint8_t* Body() { return buffer_.data() + kFrameHeaderLength; }
  const uint8_t* Body() const { return buffer_.data() + kFrameHeaderLength; }
  size_t BodySize() const { return buffer_.size() - kFrameHeaderLength; }

  // Sets the body of a frame to be sent and bodylen with it. Refuses a body
  // over kMaxSendBodyLength with kErrorBodyTooLarge and changes nothing.
  [[nodiscard]] int SetBody(const void* data, size_t length);

  // Frames to be sent: the body goes on with `size` bytes that stay where the
  // builder has them (bodylen counts them, the buffer does not), so a long
  // run of data reaches the socket without a copy. The builder keeps them
  // alive until the frame is handed on; whoever keeps the frame longer calls
  // OwnBody first, which copies them behind the rest.
  void BorrowTail(const void* data, size_t size);
  const uint8_t* BorrowedTail() const { return tail_; }
  size_t BorrowedTailSize() const { return tail_size_; }
  void OwnBody();
  // After DecodeHeader: room for bodylen bytes, to be read into Body() (left
  // uninitialised; the caller fills every byte).
  void AllocateBody();

  // Applies the cipher to a frame about to be sent when encrypt is 1, the body
  // is not empty and the session key has at least 16 bytes; re-encodes the
  // header (a borrowed tail is taken in first). kErrorBodyTooLarge (logged,
  // frame unchanged) when the ciphertext would exceed kMaxFrameBodyLength:
  // the caller drops the frame.
  [[nodiscard]] int EncryptBody(const std::string& session_key);
  // Replaces a received body by its plaintext under the same three conditions.
  void DecryptBody(const std::string& session_key);

  // Header followed by body: the bytes one write sends (then a borrowed tail).
  const uint8_t* WireData() const { return buffer_.data(); }
  size_t WireSize() const { return buffer_.size(); }

  uint8_t version = 1;
  uint16_t cmdid = 0;
  uint32_t seq = 1;
  uint8_t encrypt = 0;
  uint32_t uid = 1;
  uint32_t touid = 1;
  uint8_t reserved = 0;
  // Body length as announced or sent; equals BodySize() once the body is set.
  uint32_t bodylen = 0;
  // 1 on frames built for sending (header and body go in one write).
  uint8_t header_included = 0;

 private:
  void ReplaceBody(const std::string& body);

  FrameBuffer buffer_;  // raw header, then the body
  const uint8_t* tail_ = nullptr;  // a borrowed end of the body, not owned
  size_t tail_size_ = 0;
};

}  // namespace util
