#pragma once
// The page host: a web page shown inside a toolkit window at a rectangle, for
// pages of our own (the chat display). Narrow on purpose: load an address,
// run a script, focus, place and show, copy the selection; the page talks
// back only through the events below (it has no script binding).
//
// Two hosts: the recording one (headless tests: it records what the client
// asks and tests inject what the page would do) and WebKitGTK, which its own
// library registers (webkit_page_host.h). Everything here is for the UI
// thread; a host delivers every event there.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/attributes.h"
#include "platform/uithread/window.h"

namespace platform::ui::webview {

// What was under the pointer when the page's context menu opened.
struct PageContext {
  std::string link;       // the link's address ("" when none)
  std::string source;     // the picture's or the media's address
  bool selection = false;  // text was selected
};

// A copy the user asked for: through the context menu's one item (with the
// context the menu opened on), or by the key handler (CopySelection). The
// selection is the page's own: its text and its HTML.
struct PageCopy {
  bool from_menu = false;
  PageContext context;
  std::string selection_text;
  std::string selection_html;
};

// The callbacks of one page view; any may be empty. They run on the UI
// thread, never inside a call the client made on the view.
struct PageEvents {
  // The main frame finished loading `address`.
  std::function<void(const std::string& address)> load_end;
  // The page asked for a new window (a link with a target, window.open): it
  // never opens; each such request is reported once.
  std::function<void(const std::string& address)> popup;
  // A drag entered the page carrying these local files (paths); the drop
  // itself goes on to the page.
  std::function<void(const std::vector<std::string>& files)> drag_enter;
  // A key went down in the page, before the page sees it: `key` is the
  // toolkit's virtual key, `modifiers` the kMod bits of messages.h and
  // `character` the Unicode character the key types (0 for none). True
  // consumes it (the page never sees it).
  std::function<bool(uint32_t key, uint32_t modifiers, uint32_t character)> key_down;
  std::function<void(const PageCopy& copy)> copy;
  // The page took the keyboard focus.
  std::function<void()> focus_in;
};

class PageView {
 public:
  virtual ~PageView() = default;
  // Navigates the main frame (the only address it may show, see the host).
  virtual void Load(const std::string& address) = 0;
  // Runs the script in the main frame; its result is dropped.
  virtual void RunScript(const std::string& script) = 0;
  // Runs the script and hands its result (as JSON text; "" on a script
  // error) to `done` on the UI thread later (tests read the page this way).
  virtual void Evaluate(const std::string& script, std::function<void(const std::string& json)> done) = 0;
  virtual void Focus() = 0;
  // Client coordinates of the parent window.
  virtual void SetRect(const Rect& rect) = 0;
  virtual void Show(bool shown) = 0;
  // Gathers the selection and reports it through the copy event (from_menu false).
  virtual void CopySelection() = 0;
  virtual void SelectAll() = 0;
  virtual void SetZoom(double level) = 0;
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual std::string Name() const = 0;
  // A page view in `parent` at `rect` (shown, empty); null when none can be
  // made (no such window).
  virtual std::unique_ptr<PageView> CreateView(WindowHandle parent, const Rect& rect, PageEvents events) = 0;
  // Page views alive now (a leak check: 0 once every view is gone).
  virtual size_t LiveViews() const = 0;
};

// The page shown in place of one that failed to load (address and error
// text escaped); nothing for a cancelled load, which shows no error.
std::optional<std::string> LoadErrorPage(const std::string& address, const std::string& error_text, int code,
                                         bool cancelled);

// The process's host: the installed one, or null. The installer keeps it alive.
void InstallPageHost(PageHost* host);
PageHost* CurrentPageHost();

// The WebKit host's library registers its maker here (the GTK backend must be
// current when it runs); null and an error text when it cannot run.
using PageHostFactory = std::function<PageHost*(std::string* error)>;
void RegisterWebKitPageHost(PageHostFactory factory);
// The registered WebKit host, made on first use; null with an error text
// when none is registered or it cannot run.
PageHost* WebKitPageHost(std::string* error);

}  // namespace platform::ui::webview
