// Session key (3/4): the first request of a chat-server connection. Its reply
// carries the key whose first 16 bytes encipher every later body.
#pragma once

#include <string>

#include "protocol/handler_steps.h"

namespace util {

class MessageHanderGetSessionKeyV1 : public RequestHander<3, 4> {
 public:
  // Sends the body-less request (header uid 1). On 0, `key` holds the key's
  // bytes as sent, zero bytes included (possibly none); the caller hands
  // them to SetSessionKey. -996 with `error` set when the reply has no key.
  // The key is never logged. Blocks up to 10 s per try, three tries.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, std::string* key, std::string* error);
};

}  // namespace util
