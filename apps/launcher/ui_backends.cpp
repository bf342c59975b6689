#include "control/ov_ui_backends.h"

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/webview/webkit_page_host.h"

namespace orv::winclient::ui::ctrl {

void RegisterClientBackends() {
  platform::ui::gtk::Register();
  // The chat display shows its page in WebKitGTK in the real client.
  platform::ui::webview::webkit::Register();
}

}  // namespace orv::winclient::ui::ctrl
