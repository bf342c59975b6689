// A connection used for one request: a filter without owner (so without
// login checks) with its one handler, connected, used once and stopped when
// the object goes. The server-list and upgrade services are reached this way.
#pragma once

#include <memory>
#include <string>

#include "protocol/chat_msg_filter.h"
#include "protocol/message_hander_base.h"

namespace util {

// The result when a short connection cannot be made: the service is taken
// as unreachable, like an offline connection.
constexpr int kShortConnectionFailed = kOffline;

class ShortConnection {
 public:
  // `handler` is registered before anything can arrive; `timeout_scale`
  // shortens the connect limit and the request time-outs (tests).
  explicit ShortConnection(MessageHanderPtr handler, double timeout_scale = 1.0);
  // Stops the filter: closes the socket and joins its I/O thread.
  ~ShortConnection();
  ShortConnection(const ShortConnection&) = delete;
  ShortConnection& operator=(const ShortConnection&) = delete;

  // Blocks up to the connect limit. False, logged, when it fails.
  [[nodiscard]] bool Connect(const std::string& host, const std::string& port);
  ChatMsgFilter* Filter() { return &filter_; }

 private:
  ChatMsgFilter filter_;
};

}  // namespace util
