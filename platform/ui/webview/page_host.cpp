/*
 * Holds the process-wide page host pointers and builds the page shown for a failed load. The
 * installed host and the WebKit host are separate: WebKitPageHost does not itself install what it
 * makes. Nothing here locks, since the calls belong to the UI thread.
 */
#include "platform/ui/webview/page_view.h"

#include <string>

namespace platform::ui::webview {
namespace {

PageHost* g_host = nullptr;
PageHostFactory g_webkit_factory;
PageHost* g_webkit = nullptr;

// One pass over the input, so the ampersand of an entity just written is not escaped again.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> LoadErrorPage(const std::string& address, const std::string& error_text, int code,
                                         bool cancelled) {
  if (cancelled) return std::nullopt;
  return "<html><body bgcolor=\"white\"><h2>Failed to load URL " + EscapeHtml(address) + " with error " +
         EscapeHtml(error_text) + " (" + std::to_string(code) + ").</h2></body></html>";
}

void InstallPageHost(PageHost* host) { g_host = host; }
PageHost* CurrentPageHost() { return g_host; }

void RegisterWebKitPageHost(PageHostFactory factory) { g_webkit_factory = std::move(factory); }

PageHost* WebKitPageHost(std::string* error) {
  if (g_webkit) return g_webkit;
  if (!g_webkit_factory) {
    if (error) *error = "no WebKit page host is built into this program";
    return nullptr;
  }
  // A factory that returns null leaves g_webkit null, so the next call tries again.
  g_webkit = g_webkit_factory(error);
  return g_webkit;
}

}  // namespace platform::ui::webview
