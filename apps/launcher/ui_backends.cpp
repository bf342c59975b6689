#include "control/ov_ui_backends.h"

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/webview/webkit_page_host.h"
#include "webbridge/websocket_bridge.h"

namespace orv::winclient::ui::ctrl {

void RegisterClientBackends() {
  platform::ui::gtk::Register();
  // The chat display shows its page in WebKitGTK in the real client.
  platform::ui::webview::webkit::Register();
  // The local web bridge for the company pages: the facade's start opens it,
  // so it must be in place before COvAPI::Init (otherwise the OA pages get no
  // port and no pin, and notices go nowhere).
  Websocket::RegisterBridge();
}

}  // namespace orv::winclient::ui::ctrl
