#pragma once
// The WebKitGTK page host: a WebKitWebView child of the GTK backend's window
// at the control's rectangle. One ephemeral web context for every view (nothing stored on disk), made with the first view and
// released with the last, so that WebKit's helper processes end with it.
// WebKit's defaults for security stay (no universal file access); scripts
// may ask for windows, but no window ever opens: every request is reported
// as a popup and refused, and a navigation of the main frame to anything but
// the loaded page is refused. No downloads. Hardware acceleration is off
// (Xvfb has no GPU). Includes no GTK or WebKit header; UI (GTK) thread only.
#include <cstddef>
#include <string>
#include <vector>

namespace platform::ui::webview {

class PageView;

namespace webkit {

// Registers the host with the page-host seam (the GTK backend's library must
// be the current backend when it is first used).
void Register();

// Test aids: the labels of the context menu the view showed last (empty when
// the last right click showed none) and how many menus it showed or refused.
struct MenuRecord {
  int shown = 0, refused = 0;
  std::vector<std::string> labels;
};
MenuRecord LastContextMenu(const PageView* view);
// The helper processes WebKit runs for this process now (its child
// processes, followed through the sandbox launcher).
size_t HelperProcessCount();

}  // namespace webkit
}  // namespace platform::ui::webview
