/*
 * Lets the user edit a session name and reports it only if it changed. SetSessionName stores the
 * current name beside the displayed text, and Commit compares the two.
 */
#include "view/session_info_wnd.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/messages.h"
#include "platform/ui/rich_edit.h"
#include "view/view_fields.h"

namespace orv::winclient::ui::view {

CSessionInfoWnd::CSessionInfoWnd() : CXMLWnd("SessionInfoWnd.xml") { SetEscapeMode(EscapeMode::kHide); }

void CSessionInfoWnd::InitWindow() { InitViewWindow(L"会话信息"); }

void CSessionInfoWnd::SetSessionName(const std::wstring& name) {
  auto* edit = Find<pui::RichEdit>("redt_session_name");
  if (!edit) return;
  edit->SetWText(name);
  edit->SetUserData(platform::WideToUtf8(name));
}

void CSessionInfoWnd::Commit() {
  auto* edit = Find<pui::RichEdit>("redt_session_name");
  if (!edit) return;
  std::wstring name = edit->GetWText();
  // The stored name changes only in SetSessionName, so until that is called the same new text is
  // reported on each commit.
  if (name == WideUserData(*edit)) return;
  FireEvent(L"btn_ok", &name);
}

bool CSessionInfoWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  if (name == "btn_min") Minimize();
  else if (name == "btn_close") FireEvent(L"btn_close");
  else if (name == "btn_ok") Commit();
  else return CXMLWnd::OnClick(msg);
  return true;
}

int64_t CSessionInfoWnd::ResponseDefaultKeyEvent(uint64_t key) {
  // Enter commits and still goes on to the default handling, unlike a key that is consumed.
  if (key == pui::VK_RETURN) Commit();
  return CXMLWnd::ResponseDefaultKeyEvent(key);
}

}  // namespace orv::winclient::ui::view
