// Cuts a received byte stream into frames: 22 header bytes, then the body the
// header announces, deciphered when a key is in force. It owns the frame being
// read; the session reads straight into WritePointer(), and FeedFrames drives
// it from a buffer (tests, fuzzing). One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/message_hander_base.h"

namespace util {

class MessageRootDispatcher;

class FrameStreamReader {
 public:
  enum class Result { kNeedMore, kFrame, kBadHeader };

  FrameStreamReader();

  // Where the next received bytes go, and how many the current part still needs.
  uint8_t* WritePointer();
  size_t BytesWanted() const;

  // `count` bytes (at most BytesWanted()) were written at WritePointer().
  // kFrame: `*frame` holds the finished frame and a new one begins. A body is
  // deciphered when its encrypt flag is 1 and `key` is a key of at least 16
  // bytes (null: none). kBadHeader: wrong magic or a body over the limit; the
  // reader must not be fed further.
  Result Advance(size_t count, const std::string* key, ChatMessagePtr* frame);

 private:
  void Begin();

  ChatMessagePtr frame_;
  bool in_body_ = false;
  size_t filled_ = 0;
};

// Feeds a whole buffer through `reader` and dispatches every finished frame.
// Returns false at a bad header (the rest of the buffer is not read).
bool FeedFrames(FrameStreamReader* reader, const uint8_t* data, size_t length, const std::string* key,
                MessageRootDispatcher* dispatcher);

}  // namespace util
