// Puts the bridge behind the adaptor's web-bridge seam: after this call the
// free functions of uiadaptor/web_bridge.h reach the one process-wide
// BridgeServer, which the first Websocket::Start creates and which lives
// until the process ends. Call before uiadaptor::UIAdaptor::Init.
#pragma once

namespace Websocket {

void RegisterBridge();

}  // namespace Websocket
