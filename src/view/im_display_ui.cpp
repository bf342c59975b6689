/*
 * Shows the chat page in an embedded browser and carries traffic both ways. Browser callbacks,
 * wired in the constructor, become manager notifications with this control as sender; calls to the
 * page leave as script text through CallJSFunction. DoInit must register the notifier before
 * "windowinit" arrives, because that notification creates the browser window. The page's first
 * load is then announced once. Copying a picture takes a second step, run from a timer.
 */
#include "view/im_display_ui.h"

#include <glog/logging.h>

#include <filesystem>
#include <system_error>

#include "common/file_uri.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/skin_window.h"
#include "platform/ui/window.h"
#include "view/display_action_link.h"
#include "view/display_clipboard.h"

namespace orv::winclient::ui::view {
namespace {

namespace pui = platform::ui;
namespace fs = std::filesystem;

// Also the mark by which OnLoadEnd recognises the page's address.
constexpr const char* kPageFile = "module-display.html";

}  // namespace

std::string DisplayPagePath() {
  // Trailing slashes must go first, or parent_path would only strip the slash: "/opt/app/skin/"
  // becomes "/opt/app/skin", whose parent gives "/opt/app/module/module-display.html".
  std::string skin = pui::GetResourcePath();
  while (skin.size() > 1 && skin.back() == '/') skin.pop_back();
  // The skin folder's own parent, never "skin/../module": a link in the
  // install path must not change which folder is meant.
  const fs::path install = fs::path(skin).lexically_normal().parent_path();
  return (install / "module" / kPageFile).lexically_normal().string();
}

CIMDisplayUI::CIMDisplayUI() : browser_(std::make_unique<CefBrowserUI>()), alive_(std::make_shared<bool>(true)) {
  browser_->SetLoadEndCallback([this](const std::wstring& a) { OnLoadEnd(a); });
  browser_->SetLinkCallback([this](const std::wstring& a) { OnActionLink(a); });
  browser_->SetDropFilesCallback([this](const std::vector<std::wstring>& f) { FilesDragDrop(f); });
  browser_->SetKeyCallback([this](uint32_t m, uint64_t k, int64_t d) { return OnKeyDown(m, k, d); });
  browser_->SetCopyCallback([this](const std::wstring& n, const std::wstring& t, bool is_text) {
    return OnMenuCopy(n, t, is_text);
  });
  start_address_ = PathToFileUri(platform::Utf8ToWide(DisplayPagePath()));
  browser_->SetStartupURL(start_address_);
}

CIMDisplayUI::~CIMDisplayUI() {
  *alive_ = false;
  // The callbacks hold a raw this, so the browser is destroyed here, while the other members still
  // exist.
  browser_.reset();
}

// The pointer travels as void*, so for "IMDisplay" the caller must cast it back to exactly
// CIMDisplayUI*.
void* CIMDisplayUI::GetInterface(std::string_view name) {
  if (name == "IMDisplay") return this;
  return HorizontalLayout::GetInterface(name);
}

void CIMDisplayUI::DoInit() {
  if (!manager_) return;
  // The manager may keep the notifier longer than this control lives. A weak pointer lets the
  // lambda notice that without keeping the flag alive itself.
  std::weak_ptr<bool> alive = alive_;
  manager_->AddNotifier([this, alive](pui::Notify& msg) {
    auto live = alive.lock();
    if (live && *live) OnNotify(msg);
  });
}

void CIMDisplayUI::OnNotify(pui::Notify& msg) {
  if (msg.type == "windowinit") {
    if (!browser_ || browser_made_ || !manager_) return;
    // Storing the result means a failed creation can be tried again at a later "windowinit", while
    // a successful one is not repeated.
    browser_made_ = browser_->CreateBrowser(manager_->GetWindow(), GetPos());
  } else if (msg.type == "timer" && msg.sender == this && msg.wparam == kFixClipboardTimer) {
    FixClipboardHtml();
    // Stopping the timer makes the clipboard step run once per copy.
    if (manager_) manager_->KillTimer(this, kFixClipboardTimer);
  }
}

void CIMDisplayUI::SetPos(const pui::Rect& r) {
  HorizontalLayout::SetPos(r);
  if (!browser_) return;
  browser_->MoveTo(GetPos());
  browser_->Show(true);
}

void CIMDisplayUI::SetFocus() {
  if (!manager_ || IsFocused()) return;
  manager_->SetFocus(this);
  if (browser_) browser_->SetFocus();
}

// The argument is pasted in as script source, so it must already be valid JavaScript:
// removeMessage with {"msgid":"7"} runs removeMessage({"msgid":"7"}); and an empty argument gives
// showHisButton();.
bool CIMDisplayUI::CallJSFunction(const std::wstring& function, const std::wstring& argument) {
  if (!browser_) return false;
  browser_->ExecuteJavaScript(function + L"(" + argument + L");");
  return true;
}

bool CIMDisplayUI::PageWindowAlive() const { return manager_ && pui::Window::FromHandle(manager_->GetWindow()); }

void CIMDisplayUI::OnLoadEnd(const std::wstring& address) {
  if (page_ready_) return;
  const size_t at = address.find(platform::Utf8ToWide(kPageFile));
  // Loads of other addresses leave page_ready_ false, so the real page can still be announced
  // later.
  if (at == std::wstring::npos || at == 0 || !manager_) return;
  // Set before notifying, so a load end arriving during the notification cannot announce the page
  // twice.
  page_ready_ = true;
  manager_->SendNotify(this, DUI_MSGTYPE_IMDISPLAY_INITE);
  if (browser_) {
    browser_->Show(false);
    browser_->Show(true);
  }
}

void CIMDisplayUI::OnActionLink(const std::wstring& address) {
  if (!PageWindowAlive()) return;
  const auto link = ParseActionLink(address);
  if (!link) {
    LOG(WARNING) << "CIMDisplayUI::OnActionLink ignored an address that is no action link: "
                 << platform::WideToUtf8(address.substr(0, 200));
    return;
  }
  const DisplayAction* action = FindDisplayAction(link->command);
  // A known command may have an empty notification name; it ends here without telling anyone.
  if (!action || !*action->notification) return;
  // The argument is stored before the notification goes out, so that handlers can read it from the
  // sender.
  if (action->sets_user_data) SetUserData(platform::WideToUtf8(link->argument));
  manager_->SendNotify(this, action->notification, 0, action->lparam);
}

void CIMDisplayUI::FilesDragDrop(const std::vector<std::wstring>& files) {
  if (files.empty() || !PageWindowAlive()) return;
  LOG(INFO) << "orv::winclient::ui::view::CIMDisplayUI::FilesDragDrop" << " files=" << files.size();
  DropFileList list;
  for (const std::wstring& f : files) {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined is listed as no
    // directory.
    list.push_back(DropFileEntry{f, fs::is_directory(platform::WideToUtf8(f), ec)});
  }
  // The list lives on this stack frame, so a receiver must copy what it wants to keep.
  manager_->SendNotify(this, "dis_drag_drop", 0, reinterpret_cast<intptr_t>(&list));
}

int CIMDisplayUI::OnKeyDown(uint32_t message, uint64_t key, int64_t key_data) {
  if (!PageWindowAlive()) return 0;
  // Every message other than WM_CHAR is reported as a key down.
  const char* notification = message == pui::WM_CHAR ? "im_display_char" : "im_display_keydown";
  manager_->SendNotify(this, notification, static_cast<uintptr_t>(key), static_cast<intptr_t>(key_data));
  return 1;
}

// Text goes straight to the clipboard. For anything else, an address that yields a path is put
// there as HTML, and the timer starts whether or not it did. Every "menu_copy" returns 1, even if
// the clipboard could not be opened.
int CIMDisplayUI::OnMenuCopy(const std::wstring& name, const std::wstring& text, bool is_text) {
  if (name != L"menu_copy") return 0;
  if (is_text) {
    if (!text.empty())
      if (auto clipboard = pui::OpenClipboard()) clipboard->SetText(text);
    return 1;
  }
  if (const auto path = CopiedAddressPath(text)) {
    if (auto clipboard = pui::OpenClipboard())
      clipboard->SetBytes(pui::RegisterFormat(kHtmlClipboardFormat), PictureClipboardHtml(*path));
  }
  if (manager_) manager_->SetTimer(this, kFixClipboardTimer, kFixClipboardDelayMs);
  return 1;
}

void CIMDisplayUI::FixClipboardHtml() {
  auto clipboard = pui::OpenClipboard();
  if (!clipboard) return;
  const auto html = clipboard->GetBytes(pui::RegisterFormat(kHtmlClipboardFormat));
  if (!html) return;
  // Without a rewritten form the clipboard keeps what it had.
  if (const auto rewritten = RewritePageClipboardHtml(*html))
    clipboard->SetBytes(pui::RegisterFormat(kHtmlClipboardFormat), *rewritten);
}

}  // namespace orv::winclient::ui::view
