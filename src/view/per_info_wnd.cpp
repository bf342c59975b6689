/*
 * Shows personal and company details and runs the signature's edit and save cycle. The user data
 * of the edit button is the mode: clicks and Enter read it to decide whether to start editing or
 * to save. The user data of the signature box holds the stored text, apart from what the box
 * displays, so the hint is never taken for a signature. The mode methods change both controls
 * together, and clicks are reported to the controller as events.
 */
#include "view/per_info_wnd.h"

#include "platform/codepage/utf8.h"
#include "platform/ui/containers.h"
#include "platform/ui/messages.h"
#include "platform/ui/rich_edit.h"
#include "view/view_fields.h"

namespace orv::winclient::ui::view {

namespace {

constexpr const char* kEditData = "edit";
constexpr const char* kSaveData = "save";

}  // namespace

CPerInfoWnd::CPerInfoWnd() : CXMLWnd("PerInfoWnd.xml") {
  SetCloseMode(CloseMode::kAskController);
  SetEscapeMode(EscapeMode::kSendClose);
}

void CPerInfoWnd::InitWindow() {
  InitViewWindow(L"资料");
  // A click acts only on "edit" or "save", so the button has to start in one of these states.
  if (pui::Control* button = Find("btn_edit_user_info")) button->SetUserData(kEditData);
}

bool CPerInfoWnd::IsEditMode() {
  pui::Control* button = Find("btn_edit_user_info");
  return button && button->GetUserData() == kSaveData;
}

// The hint depends on the edit button being visible, so call SetEditable before this; a later
// SetEditable does not refresh the text. For an empty signature the stored value stays empty even
// while the hint is displayed.
void CPerInfoWnd::SetSignature(const std::wstring& text) {
  auto* signature = Find<pui::RichEdit>("redt_user_signature");
  if (!signature) return;
  pui::Control* button = Find("btn_edit_user_info");
  signature->SetUserData(platform::WideToUtf8(text));
  if (!text.empty()) signature->SetWText(text);
  else signature->SetWText(button && button->IsOwnVisible() ? kSignatureHint : L"");
}

std::wstring CPerInfoWnd::GetSignature() {
  auto* signature = Find<pui::RichEdit>("redt_user_signature");
  return signature ? WideUserData(*signature) : std::wstring();
}

void CPerInfoWnd::SetEditable(int mode) {
  if (pui::Control* button = Find("btn_edit_user_info")) button->SetVisible(mode == 1);
  if (pui::Control* head = Find("btn_user_headicon")) head->SetToolTip(mode == 1 ? "点击修改头像" : "点击查看头像");
}

void CPerInfoWnd::SetHeadImage(const std::wstring& image) {
  if (pui::Control* head = Find("btn_user_headicon")) head->SetBkImage(platform::WideToUtf8(image));
}

// The names listed are the whole set a caller may fill. The view:: prefix is needed because the
// plain name would find this member, not the free function.
bool CPerInfoWnd::SetFieldText(const std::string& name, const std::wstring& text) {
  return view::SetFieldText(
      *this,
      {"edt_user_name", "edt_user_position", "edt_user_department", "edt_user_homephone", "edt_user_telephone",
       "edt_user_shortphone", "edt_user_extphone", "edt_user_email", "edt_com_fullname", "edt_com_shortname",
       "edt_com_country", "edt_com_province", "edt_com_city", "edt_com_address", "edt_com_postcode", "edt_com_phone",
       "edt_com_fax", "edt_com_email", "edt_com_website"},
      name, text);
}

void CPerInfoWnd::EnterEditMode() {
  pui::Control* button = Find("btn_edit_user_info");
  auto* signature = Find<pui::RichEdit>("redt_user_signature");
  if (!button || !signature) return;
  button->SetText("保 存");
  button->SetUserData(kSaveData);
  signature->SetReadOnly(false);
  GetPaintManager().SetFocus(signature);
  // Both tests are needed: a user whose stored signature happens to equal the hint keeps it, and
  // only the placeholder is cleared.
  if (signature->GetUserData().empty() && signature->GetWText() == kSignatureHint) signature->Clear();
  signature->SelectAll();
}

// Reached from the button and from Enter. Without the button or the signature box it changes
// nothing and fires nothing.
void CPerInfoWnd::SaveAndLeaveEditMode() {
  pui::Control* button = Find("btn_edit_user_info");
  auto* signature = Find<pui::RichEdit>("redt_user_signature");
  if (!button || !signature) return;
  // Read before the box changes below, because an empty text is replaced by the hint there and the
  // hint would be sent as the signature.
  const std::wstring typed = signature->GetWText();
  button->SetText("编 辑");
  button->SetUserData(kEditData);
  signature->SetReadOnly(true);
  GetPaintManager().SetFocus(Find("tl_info"));
  // What the user saved is what the window holds from now on.
  signature->SetUserData(platform::WideToUtf8(typed));
  if (typed.empty()) signature->SetWText(kSignatureHint);
  // The receiver takes the text over; nobody would free it without one.
  if (HasEventCallback()) FireEvent(L"save_user_info", new std::wstring(typed));
}

bool CPerInfoWnd::OnClick(pui::Notify& msg) {
  const std::string& name = msg.sender->GetName();
  auto* pages = Find<pui::TabLayout>("tl_info");
  if (name == "btn_min") {
    Minimize();
  } else if (name == "btn_close") {
    SendClose();
  } else if (name == "opt_person_info") {
    // Only a real page change is reported: clicking the tab already shown does nothing.
    if (pages && pages->GetCurSel() == 1) {
      pages->SelectItem(0);
      FireEvent(L"opt_person_info");
    }
  } else if (name == "opt_enterprise_info") {
    if (pages && pages->GetCurSel() == 0) {
      pages->SelectItem(1);
      GetPaintManager().SetFocus(nullptr);
      FireEvent(L"opt_enterprise_info");
    }
  } else if (name == "btn_user_headicon") {
    FireEvent(L"btn_user_headicon");
  } else if (name == "btn_edit_user_info") {
    if (msg.sender->GetUserData() == kEditData) {
      EnterEditMode();
      FireEvent(L"edit_user_info");
    } else if (msg.sender->GetUserData() == kSaveData) {
      SaveAndLeaveEditMode();
    }
  } else {
    return CXMLWnd::OnClick(msg);
  }
  return true;
}

int64_t CPerInfoWnd::ResponseDefaultKeyEvent(uint64_t key) {
  // Enter saves only in edit mode; otherwise it takes the default handling. Returning 1 ends the
  // key here.
  if (key == pui::VK_RETURN && IsEditMode()) {
    SaveAndLeaveEditMode();
    return 1;
  }
  return CXMLWnd::ResponseDefaultKeyEvent(key);
}

}  // namespace orv::winclient::ui::view
