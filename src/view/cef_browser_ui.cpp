/*
 * Makes the page views and carries their events to the host's callbacks on the UI thread. Each
 * closure built by EventsFor either runs its handler at once or wraps it in a UiTask, sent as a
 * registered message to the parent window, where the hook set by CreateBrowser runs it. The first
 * view is the hosted one; scripts, focus, drags and keys concern it alone. Initialize installs the
 * page host that CreateBrowser needs. A shared alive flag lets tasks that outlive the object end
 * without touching it.
 */
#include "view/cef_browser_ui.h"

#include <glog/logging.h>

#include "platform/codepage/utf8.h"
#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/webview/recording_page_host.h"
#include "platform/ui/window.h"
#include "platform/uithread/register_message.h"
#include "view/display_action_link.h"
#include "view/display_clipboard.h"

namespace orv::winclient::ui::view {
namespace {

namespace pui = platform::ui;
namespace webview = platform::ui::webview;

using UiTask = std::function<int64_t()>;

uint32_t RunOnUiMessage() {
  static const uint32_t code = platform::RegisterMessage(L"CefBrowserUI.RunOnUiThread");
  return code;
}

constexpr int kKeyHandOverMs = 2000;
constexpr int64_t kAltKeyData = int64_t{1} << 29;

}  // namespace

bool CefBrowserUI::Initialize() {
  // -1 is untried, 0 failed, 1 ready. A failure is kept too, so a later call returns false without
  // trying again.
  static int result = -1;
  if (result >= 0) return result == 1;
  LOG(INFO) << "CefBrowserUI::Initialize 1";
  const std::string backend = pui::CurrentBackend().Name();
  LOG(INFO) << "CefBrowserUI::Initialize 2";
  webview::PageHost* host = nullptr;
  std::string error;
  if (backend == "headless") {
    host = &webview::RecordingPageHost::Instance();
  } else {
    LOG(INFO) << "CefBrowserUI::Initialize 3";
    host = webview::WebKitPageHost(&error);
  }
  LOG(INFO) << "CefBrowserUI::Initialize 4";
  if (!host) {
    LOG(ERROR) << "CefBrowserUI::Initialize no page host for the " << backend << " backend: " << error;
    result = 0;
    return false;
  }
  webview::InstallPageHost(host);
  LOG(INFO) << "CefBrowserUI::Initialize 5";
  result = 1;
  LOG(INFO) << "CefBrowserUI::Initialize 6";
  return true;
}

CefBrowserUI::CefBrowserUI() : ui_thread_(std::this_thread::get_id()), alive_(std::make_shared<bool>(true)) {}

// The flag falls first, so tasks still queued do nothing; then the views go, while the callbacks
// they may reach still exist.
CefBrowserUI::~CefBrowserUI() {
  *alive_ = false;
  views_.clear();
  if (pui::Window* w = pui::Window::FromHandle(parent_)) w->RemoveProcedureHook(hook_id_);
}

bool CefBrowserUI::CreateBrowser(platform::WindowHandle parent, const pui::Rect& rect) {
  LOG(INFO) << "CefBrowserUI::CreateBrowser" << " m_StartupURL=" << platform::WideToUtf8(startup_url_);
  webview::PageHost* host = webview::CurrentPageHost();
  pui::Window* window = pui::Window::FromHandle(parent);
  if (!host || !window) {
    LOG(ERROR) << "CefBrowserUI::CreateBrowser " << (host ? "no parent window" : "no page host (Initialize)");
    return false;
  }
  auto view = host->CreateView(parent, rect, EventsFor(views_.size()));
  if (!view) {
    LOG(ERROR) << "CefBrowserUI::CreateBrowser the page view cannot be made";
    return false;
  }
  // One hook serves all views, so every hand-over goes to the first view's parent. It is in place
  // before Load, so a load event from another thread finds it.
  if (views_.empty()) {
    parent_ = parent;
    std::weak_ptr<bool> alive = alive_;
    hook_id_ = window->AddProcedureHook([alive](platform::WindowMessage& m, const pui::ProcedureNext& next) {
      if (m.code != RunOnUiMessage()) return next(m);
      // The hook holds a weak reference and not this: a task runs only while the object lives, and
      // a message without a task answers 0.
      UiTask* task = m.payload.Get<UiTask>();
      auto live = alive.lock();
      return task && live && *live ? (*task)() : int64_t{0};
    });
  }
  view->Load(platform::WideToUtf8(startup_url_));
  views_.push_back(std::move(view));
  return true;
}

void CefBrowserUI::ExecuteJavaScript(const std::wstring& script) {
  if (auto* v = HostedView()) v->RunScript(platform::WideToUtf8(script));
}

void CefBrowserUI::SetFocus() {
  if (auto* v = HostedView()) v->Focus();
}

void CefBrowserUI::MoveTo(const pui::Rect& rect) {
  if (auto* v = HostedView()) v->SetRect(rect);
}

void CefBrowserUI::Show(bool shown) {
  if (auto* v = HostedView()) v->Show(shown);
}

webview::PageEvents CefBrowserUI::EventsFor(size_t index) {
  webview::PageEvents e;
  // The closures copy their arguments, since the page's strings may be gone by the time a posted
  // task runs.
  e.load_end = [this](const std::string& a) { OnUiThread([this, a] { OnLoadEnd(a); }); };
  e.popup = [this](const std::string& a) { OnUiThread([this, a] { OnPopup(a); }); };
  e.drag_enter = [this, index](const std::vector<std::string>& f) { OnUiThread([this, index, f] { OnDragEnter(index, f); }); };
  e.copy = [this](const webview::PageCopy& c) { OnUiThread([this, c] { OnCopy(c); }); };
  e.focus_in = [this] { OnUiThread([this] { SetFocus(); }); };
  e.key_down = [this, index](uint32_t key, uint32_t modifiers, uint32_t character) {
    // The page needs the answer, so a key is sent and waited for, not posted like the other
    // events. With no answer within 2000 ms the result is false and the page keeps the key.
    if (std::this_thread::get_id() == ui_thread_) return OnKeyDown(index, key, modifiers, character);
    int64_t result = 0;
    std::weak_ptr<bool> alive = alive_;
    auto task = std::make_unique<UiTask>([this, alive, index, key, modifiers, character]() -> int64_t {
      auto live = alive.lock();
      return live && *live && OnKeyDown(index, key, modifiers, character) ? 1 : 0;
    });
    return platform::SendWindowMessageTimeout(parent_, RunOnUiMessage(), 0, 0, kKeyHandOverMs, &result,
                                              platform::Payload(std::move(task))) &&
           result == 1;
  };
  return e;
}

void CefBrowserUI::OnUiThread(std::function<void()> f) {
  if (std::this_thread::get_id() == ui_thread_) {
    f();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  auto task = std::make_unique<UiTask>([f = std::move(f), alive]() -> int64_t {
    auto live = alive.lock();
    if (live && *live) f();
    return 0;
  });
  if (!platform::PostWindowMessage(parent_, RunOnUiMessage(), 0, 0, platform::Payload(std::move(task))))
    LOG(WARNING) << "CefBrowserUI a page event came after its window was gone";
}

void CefBrowserUI::OnLoadEnd(const std::string& address) {
  if (load_end_) load_end_(platform::Utf8ToWide(address));
}

void CefBrowserUI::OnPopup(const std::string& address) {
  const std::wstring target = platform::Utf8ToWide(address);
  // Tested before links, so a drop report never reaches the link callback, even with no files to
  // hand over.
  if (IsDropReport(target)) {
    if (!drop_files_ || dragged_files_.empty()) return;
    // One drop report per drag: the list is used up.
    std::vector<std::wstring> files;
    // Emptied before the callback runs, so a second report from inside it finds no files.
    files.swap(dragged_files_);
    drop_files_(files);
    return;
  }
  if (link_) link_(target);
}

void CefBrowserUI::OnDragEnter(size_t index, const std::vector<std::string>& files) {
  if (index != 0) return;
  // A new drag replaces the list, so files of an earlier drag that never dropped are not reported
  // with it.
  dragged_files_.clear();
  for (const std::string& f : files) dragged_files_.push_back(platform::Utf8ToWide(f));
}

bool CefBrowserUI::OnKeyDown(size_t index, uint32_t key, uint32_t modifiers, uint32_t character) {
  if (index != 0 || key == pui::VK_CONTROL) return false;
  if (key == 'C' && (modifiers & pui::kModControl)) {
    // The copy is ours (the selection reaches OnCopy), so the page's own
    // copy would only race it for the clipboard.
    HostedView()->CopySelection();
    return true;
  }
  if (!key_) return false;
  const bool alt = (modifiers & pui::kModAlt) != 0;
  // Only an answer of exactly 1 takes the key. Alt+F goes out as WM_SYSKEYDOWN with bit 29 set in
  // its data, plain F as WM_KEYDOWN with 0.
  if (key_(alt ? pui::WM_SYSKEYDOWN : pui::WM_KEYDOWN, key, alt ? kAltKeyData : 0) != 1) return false;
  // The character follows its key, as a native window gets the two: a key
  // the page does not see would otherwise type nothing anywhere.
  const bool typed = character >= 0x20 && character != 0x7F && (modifiers & (pui::kModControl | pui::kModAlt)) == 0;
  // An 'a' (0x61) is passed on; a carriage return (0x0D) or 0x7F is not, nor is a character typed
  // with Ctrl or Alt. The answer is ignored, as the key is already taken.
  if (typed) key_(pui::WM_CHAR, character, 0);
  return true;
}

void CefBrowserUI::OnCopy(const webview::PageCopy& copy) {
  // What the browser itself copies: the selection, as text and as HTML.
  if (!copy.selection_text.empty() || !copy.selection_html.empty()) {
    if (auto clipboard = pui::OpenClipboard()) {
      clipboard->Empty();
      clipboard->SetText(platform::Utf8ToWide(copy.selection_text));
      clipboard->SetBytes(pui::RegisterFormat(kHtmlClipboardFormat),
                          FragmentClipboardHtml(platform::Utf8ToWide(copy.selection_html)));
    }
  }
  if (!copy_) return;
  if (!copy.from_menu) {
    copy_(L"menu_copy", L"", true);
    return;
  }
  const webview::PageContext& c = copy.context;
  // The link wins over the source: an image inside a link reports the link's address, and only
  // with neither is the selected text passed.
  const std::string& address = !c.link.empty() ? c.link : c.source;
  if (!address.empty()) copy_(L"menu_copy", platform::Utf8ToWide(address), false);
  else copy_(L"menu_copy", platform::Utf8ToWide(copy.selection_text), true);
}

}  // namespace orv::winclient::ui::view
