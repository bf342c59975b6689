/*
 * Connects a skin window to its controller through two callbacks and gives views common close,
 * Escape and button behaviour. Clicks on the standard buttons become system commands, so a close
 * click passes through OnSysCommand like any other SC_CLOSE and, in kAskController mode, ends in
 * OnCloseRequest. Events are answered synchronously, and that answer decides whether a close
 * request hides the view.
 */
#include "view/xml_wnd.h"

#include <mutex>
#include <set>
#include <utility>

#include "platform/ui/messages.h"
#include "platform/ui/ui_log.h"

namespace orv::winclient::ui::view {

namespace {

// Missing names already reported, as "class/name" (one line each per process).
std::mutex g_missing_mu;
std::set<std::string>& MissingReported() {
  static std::set<std::string> reported;  // guarded by g_missing_mu
  return reported;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

CXMLWnd::CXMLWnd(std::string skin_file) : skin_file_(std::move(skin_file)) {}

CXMLWnd::~CXMLWnd() = default;

platform::WindowHandle CXMLWnd::CreateView(uint32_t style, platform::WindowHandle owner) {
  return Create(owner, kViewWindowName, style);
}

int CXMLWnd::FireEvent(COvUIEvent& event) {
  if (!event_callback_) return 0;
  // A copy: the handler may install another callback (or none) meanwhile.
  EventCallback callback = event_callback_;
  return callback(event);
}

int CXMLWnd::FireEvent(const wchar_t* name, void* data) {
  COvUIEvent event(name, data);
  return FireEvent(event);
}

int64_t CXMLWnd::FireMessage(uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!message_callback_) return 0;
  MessageCallback callback = message_callback_;
  return callback(message, wparam, lparam);
}

// The loop runs over the expected name, and the final length test rejects longer names: for
// "List", "ListEx" matches four characters but fails because 4 is not 6, while "Li" already fails
// inside the loop.
bool CXMLWnd::ClassIs(const std::string& class_name, const char* expected) {
  size_t i = 0;
  for (; expected[i] != '\0'; ++i) {
    if (i >= class_name.size() || LowerAscii(class_name[i]) != LowerAscii(expected[i])) return false;
  }
  return i == class_name.size();
}

void CXMLWnd::LogMissing(const std::string& name, bool wrong_class) {
  const std::string key = GetWindowClassName() + "/" + GetSkinFile() + "/" + name;
  {
    std::lock_guard<std::mutex> lock(g_missing_mu);
    // The insert does the check and the marking in one step under the lock, so only the first
    // report of a key gets through. The lock is released before logging.
    if (!MissingReported().insert(key).second) return;
  }
  pui::Log(pui::LogLevel::kError, "view " + GetSkinFile() + ": control \"" + name + "\" " +
                                      (wrong_class ? "is of another class" : "is missing") +
                                      "; what needs it does nothing");
}

void CXMLWnd::InitViewWindow(const std::wstring& title, bool with_icon) {
  if (with_icon) SetIcon(kViewIconResource);
  SetWindowText(title);
}

void CXMLWnd::Minimize() { SendMessage(pui::WM_SYSCOMMAND, pui::SC_MINIMIZE, 0); }

void CXMLWnd::SendClose() { SendMessage(pui::WM_SYSCOMMAND, pui::SC_CLOSE, 0); }

void CXMLWnd::OnCloseRequest() {
  // Once closed, later requests only hide the window again and the controller is not asked twice.
  // Without a callback FireEvent gives 0, so the first request hides the view as well.
  if (closed_) {
    ShowWindow(pui::ShowCommand::kHide);
    return;
  }
  if (FireEvent(L"btn_close") == 1) return;  // the controller keeps the view shown
  closed_ = true;
  ShowWindow(pui::ShowCommand::kHide);
}

bool CXMLWnd::OnClick(pui::Notify& msg) {
  if (!msg.sender) return false;
  const std::string& name = msg.sender->GetName();
  uint32_t command = 0;
  if (name == "closebtn") command = pui::SC_CLOSE;
  else if (name == "minbtn") command = pui::SC_MINIMIZE;
  else if (name == "maxbtn") command = pui::SC_MAXIMIZE;
  else if (name == "restorebtn") command = pui::SC_RESTORE;
  else return false;
  // Sent as a system command instead of acting directly, so that the view's close mode applies to
  // the button too.
  SendMessage(pui::WM_SYSCOMMAND, command, 0);
  return true;
}

int64_t CXMLWnd::ResponseDefaultKeyEvent(uint64_t key) {
  // Escape alone is subject to the view's mode; the modes that act here return 1 to report the key
  // as used.
  if (key != pui::VK_ESCAPE) return SkinWindow::ResponseDefaultKeyEvent(key);
  switch (escape_mode_) {
    case EscapeMode::kDefault: return SkinWindow::ResponseDefaultKeyEvent(key);
    case EscapeMode::kSendClose: SendClose(); return 1;
    case EscapeMode::kHide: ShowWindow(pui::ShowCommand::kHide); return 1;
    case EscapeMode::kFireClose: FireEvent(L"btn_close"); return 1;
  }
  return 0;
}

int64_t CXMLWnd::OnSysCommand(uint64_t wparam, int64_t, bool& handled) {
  // The low four bits of a system command are the system's own.
  if (close_mode_ == CloseMode::kAskController && (wparam & 0xFFF0) == pui::SC_CLOSE) {
    handled = true;
    OnCloseRequest();
    return 0;
  }
  handled = false;
  return 0;
}

int64_t CXMLWnd::HandleCustomMessage(uint32_t code, uint64_t wparam, int64_t lparam, bool& handled) {
  // Both ends of the range are included. A forwarded message counts as handled even when no
  // callback is installed, and its result is then 0.
  if (forward_client_messages_ && code >= kFirstClientMessage && code <= kLastClientMessage) {
    handled = true;
    return FireMessage(code, wparam, lparam);
  }
  handled = false;
  return 0;
}

// The view owns itself from creation on, so it must be allocated with new and not deleted
// elsewhere. The event callback is cleared before the delete, so destructors that fire events get
// 0, and no member may be touched after it.
void CXMLWnd::OnFinalMessage(platform::WindowHandle) {
  // Nothing of the teardown reaches the controller; the message callback stays.
  event_callback_ = nullptr;
  delete this;
}

}  // namespace orv::winclient::ui::view
