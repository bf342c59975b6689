#pragma once
// WebKitGTK is loaded when the first page host is made, not with the
// program: linking it would load about a hundred libraries (its media,
// network and graphics stacks) into every start, before the first window,
// and a headless or login-only run never shows a page. The host's calls into
// WebKit go through forwarding functions of webkit_library.cpp.
#include <string>

namespace platform::ui::webview::webkit {

// Loads the library once; false with the loader's reason in *error when it
// cannot be loaded (then no page host is made).
bool LoadWebKit(std::string* error);

}  // namespace platform::ui::webview::webkit
