// The session's stream reader fed from a buffer: header, body, decipher and
// dispatch, as bytes arrive from the server. Input: one flag byte (bit 0: a
// key is in force; bits 1-3: the size of the pieces the stream arrives in),
// 16 key bytes when keyed, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "protocol/frame_stream_reader.h"
#include "protocol/handler_steps.h"
#include "protocol/message_root_dispatcher.h"
#include "wire/SessionMsg.pb.h"

namespace {

// Takes pushes 1101 through the common push steps (no owner: dropped after).
class PushHander : public util::PushHander<1102, 1101> {
 public:
  PushHander() : util::PushHander<1102, 1101>(nullptr) {}
  bool HandleMessage(util::ChatMessagePtr frame) override {
    return util::HandlePush<im::MsgData>(owner_, frame, [](const im::MsgData& push) {
      auto n = std::make_shared<uiadaptor::MessageDataNotification>();
      n->msg_data.msg_body = push.msg_content();
      return n;
    });
  }
};

class RequestHander : public util::RequestHander<11, 12> {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool with_key = data[0] & 1;
  const size_t piece = 1u << ((data[0] >> 1) & 7);  // 1 .. 128 bytes per read
  size_t at = 1;
  std::string key;
  if (with_key) {
    if (size < at + 16) return 0;
    key.assign(reinterpret_cast<const char*>(data + at), 16);
    at += 16;
  }
  util::MessageRootDispatcher dispatcher;
  dispatcher.RegisterHandler(std::make_shared<RequestHander>());
  dispatcher.RegisterHandler(std::make_shared<PushHander>());
  auto waiting = std::make_shared<util::MessageTransactionBase>(11);
  if (!dispatcher.AddSyncMsgContext(1, waiting)) std::abort();

  util::FrameStreamReader reader;
  bool good = true;
  while (at < size && good) {
    const size_t n = size - at < piece ? size - at : piece;
    good = util::FeedFrames(&reader, data + at, n, with_key ? &key : nullptr, &dispatcher);
    at += n;
  }
  // Between frames the reader always wants more, and never more than a body.
  if (good && (reader.BytesWanted() == 0 || reader.BytesWanted() > util::kMaxFrameBodyLength)) std::abort();
  util::ChatMessagePtr reply;
  if (waiting->TryTake(&reply) && (!reply || reply->cmdid != 12 || reply->seq != 1)) std::abort();
  return 0;
}
