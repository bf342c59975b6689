// The base of every command handler. A handler names the command id it sends
// (its request, or the answer it gives to a push) and the id it receives (the
// reply, or the push); the dispatcher files it under the send id.
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/chat_message.h"

namespace util {

using ChatMessagePtr = std::shared_ptr<ChatMessageV1>;

class MessageHanderBase {
 public:
  virtual ~MessageHanderBase() = default;
  // A received frame that no waiting request claimed. Runs on the I/O thread
  // and must not block. The default logs at ERROR and returns false; push
  // handlers override it and return true.
  virtual bool HandleMessage(ChatMessagePtr frame);
  virtual uint16_t GetSendCmdId() const = 0;
  virtual uint16_t GetRecvCmdId() const = 0;
};

using MessageHanderPtr = std::shared_ptr<MessageHanderBase>;

}  // namespace util
