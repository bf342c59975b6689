// CefBrowserUI: the chat page's browser for its host control. It makes the
// page view (platform/ui/webview) in a window, runs scripts in it, and turns
// the page's events into five plain callbacks that the host installs. It is
// the only way the page reaches the client: the page has no script binding;
// everything it wants is a popup that is never opened but reported here.
//
// UI thread: every callback runs there. An event that arrives on another
// thread is handed to the UI thread first (posted to the parent window;
// a key waits for the UI thread's answer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/attributes.h"
#include "platform/ui/webview/page_view.h"
#include "platform/uithread/window.h"

namespace orv::winclient::ui::view {

class CefBrowserUI {
 public:
  using LoadEndCallback = std::function<void(const std::wstring& address)>;
  using LinkCallback = std::function<void(const std::wstring& address)>;
  using DropFilesCallback = std::function<void(const std::vector<std::wstring>& files)>;
  // (message, key code, key data): 1 takes the key away from the page. A
  // taken key that types a character is followed by WM_CHAR with it.
  using KeyCallback = std::function<int(uint32_t message, uint64_t key, int64_t key_data)>;
  // (name, text, text flag): the text is the selected text when the flag is
  // set, else an address.
  using CopyCallback = std::function<int(const std::wstring& name, const std::wstring& text, bool is_text)>;

  // Once per process, before any window: picks the page host of the current
  // backend (the recording host on the headless backend, WebKit on GTK).
  // False when the backend has none (every browser then fails to start).
  static bool Initialize();

  CefBrowserUI();
  ~CefBrowserUI();
  CefBrowserUI(const CefBrowserUI&) = delete;
  CefBrowserUI& operator=(const CefBrowserUI&) = delete;

  // Set by the host right after construction.
  void SetLoadEndCallback(LoadEndCallback c) { load_end_ = std::move(c); }
  void SetLinkCallback(LinkCallback c) { link_ = std::move(c); }
  void SetDropFilesCallback(DropFilesCallback c) { drop_files_ = std::move(c); }
  void SetKeyCallback(KeyCallback c) { key_ = std::move(c); }
  void SetCopyCallback(CopyCallback c) { copy_ = std::move(c); }
  void SetStartupURL(const std::wstring& address) { startup_url_ = address; }
  const std::wstring& GetStartupURL() const { return startup_url_; }

  // A page view in `parent` at `rect` that loads the start address; the first
  // one made is the hosted one, which all page work goes to. False when no
  // view can be made.
  bool CreateBrowser(platform::WindowHandle parent, const platform::ui::Rect& rect);
  // Dropped until the hosted view exists.
  void ExecuteJavaScript(const std::wstring& script);
  void SetFocus();
  // The hosted view's place in the parent's client area, and its showing.
  void MoveTo(const platform::ui::Rect& rect);
  void Show(bool shown);

  // The hosted view (null before CreateBrowser).
  platform::ui::webview::PageView* HostedView() const { return views_.empty() ? nullptr : views_.front().get(); }
  size_t BrowserCount() const { return views_.size(); }
  const std::vector<std::wstring>& DraggedFiles() const { return dragged_files_; }

 private:
  platform::ui::webview::PageEvents EventsFor(size_t index);
  // Runs `f` on the UI thread: now when called there, else posted to the parent.
  void OnUiThread(std::function<void()> f);
  void OnLoadEnd(const std::string& address);
  void OnPopup(const std::string& address);
  void OnDragEnter(size_t index, const std::vector<std::string>& files);
  bool OnKeyDown(size_t index, uint32_t key, uint32_t modifiers, uint32_t character);
  void OnCopy(const platform::ui::webview::PageCopy& copy);

  LoadEndCallback load_end_;
  LinkCallback link_;
  DropFilesCallback drop_files_;
  KeyCallback key_;
  CopyCallback copy_;
  std::wstring startup_url_ = L"about:blank";
  std::vector<std::wstring> dragged_files_;
  std::vector<std::unique_ptr<platform::ui::webview::PageView>> views_;
  platform::WindowHandle parent_ = 0;
  uint64_t hook_id_ = 0;
  std::thread::id ui_thread_;
  // Cleared at destruction: an event handed over to the UI thread later does nothing.
  std::shared_ptr<bool> alive_;
};

}  // namespace orv::winclient::ui::view
