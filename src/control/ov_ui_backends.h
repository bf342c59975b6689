// The toolkit's GTK backend and the WebKit page host, registered by the
// client library before the backend is chosen (the library links both; the
// in-process tests do not).
#pragma once

namespace orv::winclient::ui::ctrl {

void RegisterClientBackends();

}  // namespace orv::winclient::ui::ctrl
