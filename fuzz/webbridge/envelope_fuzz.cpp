// A page's message as the bridge reads it: the envelope parser with the
// dispatcher behind it (no adaptor: commands are dropped), and the log text
// of its body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uiadaptor/web_log_text.h"
#include "webbridge/bridge_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Websocket::BridgeServer* server = new Websocket::BridgeServer(Websocket::BridgeOptions());
  const std::string text(reinterpret_cast<const char*>(data), size);
  server->recv_msg(text, 123);
  (void)uiadaptor::LoggableBody(text);
  return 0;
}
