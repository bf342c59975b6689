/*
 * Assembles frames from bytes that arrive in pieces of any size. The caller copies up to
 * BytesWanted() bytes to WritePointer() and reports them to Advance, which moves from header to
 * body and gives out the finished frame. FeedFrames repeats these steps over a buffer.
 */
#include "protocol/frame_stream_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/log_manager.h"
#include "protocol/message_root_dispatcher.h"
#include "protocol/xxtea.h"

namespace util {

FrameStreamReader::FrameStreamReader() { Begin(); }

// Allocates a new frame instead of reusing the old one, because the receiver may still hold the
// frame given out.
void FrameStreamReader::Begin() {
  frame_ = std::make_shared<ChatMessageV1>();
  in_body_ = false;
  filled_ = 0;
}

uint8_t* FrameStreamReader::WritePointer() {
  return (in_body_ ? frame_->Body() : frame_->RawHeader()) + filled_;
}

size_t FrameStreamReader::BytesWanted() const {
  return (in_body_ ? frame_->BodySize() : kFrameHeaderLength) - filled_;
}

FrameStreamReader::Result FrameStreamReader::Advance(size_t count, const std::string* key,
                                                     ChatMessagePtr* frame) {
  // The clamp keeps filled_ within the current part; otherwise the unsigned subtraction in
  // BytesWanted() would wrap around. After 10 header bytes, 12 are still wanted.
  filled_ += std::min(count, BytesWanted());
  if (BytesWanted() > 0) return Result::kNeedMore;
  if (!in_body_) {
    if (!frame_->DecodeHeader()) return Result::kBadHeader;
    WriteLevelLog(LOG_LEVEL_DEBUG, "%srecieved msg header,seq = %d, bodylen = %d ,cmdid = %d",
                  "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<", int(frame_->seq), int(frame_->bodylen),
                  int(frame_->cmdid));
    WriteHexDumpLog("recieved msg header", frame_->RawHeader(), kFrameHeaderLength);
    // With bodylen 0 the frame is complete after its header.
    if (frame_->bodylen > 0) {
      frame_->AllocateBody();
      in_body_ = true;
      filled_ = 0;
      return Result::kNeedMore;
    }
  } else if (key && frame_->encrypt == 1 && XxteaKeyFromSessionKey(*key)) {
    // Only ciphertext is dumped; plain bodies may carry the session key.
    WriteHexDumpLog("recieved msg body with enc text", frame_->Body(),
                    static_cast<unsigned>(frame_->BodySize()));
    frame_->DecryptBody(*key);
  }
  *frame = std::move(frame_);
  Begin();
  return Result::kFrame;
}

// An unfinished frame stays in the reader for the next call: 30 bytes starting with a bodiless
// frame dispatch one frame and keep 8 bytes of the next header.
bool FeedFrames(FrameStreamReader* reader, const uint8_t* data, size_t length, const std::string* key,
                MessageRootDispatcher* dispatcher) {
  while (length > 0) {
    const size_t n = std::min(length, reader->BytesWanted());
    std::memcpy(reader->WritePointer(), data, n);
    data += n;
    length -= n;
    ChatMessagePtr frame;
    switch (reader->Advance(n, key, &frame)) {
      case FrameStreamReader::Result::kBadHeader:
        return false;
      case FrameStreamReader::Result::kFrame:
        if (dispatcher) dispatcher->Dispatch(std::move(frame));
        break;
      case FrameStreamReader::Result::kNeedMore:
        break;
    }
  }
  return true;
}

}  // namespace util
