/*
 * Drives the main panel: setters put the controller's data into the controls, and clicks, keys,
 * menu choices and tray actions go back as events. Window messages enter at HandleMessage, which
 * answers some itself and passes the rest to the base class; control notifications enter at
 * Notify, which sorts them into search, focus, row, menu, timer and hover handling. The search and
 * signature boxes keep their hint or stored text as user data, so the focus handlers can tell it
 * from what was typed. login_ decides what is available before sign-in. InitWindow has to run
 * before the setters have any effect on controls.
 */
#include "view/main_wnd.h"

#include <cstdio>
#include <cstdlib>

#include "facade/session_keys.h"
#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/attention.h"
#include "platform/ui/containers.h"
#include "platform/ui/hotkey.h"
#include "platform/ui/messages.h"
#include "platform/ui/tray.h"
#include "view/custom_controls.h"
#include "view/im_head_image_ui.h"
#include "view/im_list_ui.h"
#include "view/im_tree_ui.h"
#include "view/menu.h"

namespace orv::winclient::ui::view {

namespace {

// Shown when no signature is stored. OnFocusMoved compares the box with this text to empty it for
// editing, so both places must use the same constant.
constexpr const char* kSignaturePlaceholder = "编辑个性签名";
constexpr const char* kSignatureTip = "点击编辑个性签名";
constexpr const char* kSignatureTipPrefix = "个性签名：";
// The signature edit's text colour while it is edited, and at rest. The
// resting colour is the layout's (white, opaque).
constexpr uint32_t kSignatureEditingColor = 0xFA000000;
constexpr uint32_t kSignatureRestingColor = 0xFFFFFFFA;
constexpr const char* kNoResultText = "无本地搜索结果...";
// OnOAButton appends an entry's index to this prefix to name a menu item, and OnOAMenuItem reads
// the index back.
constexpr const char* kOAMenuPrefix = "menu_open_oa_";
constexpr int kPersonNode = 2;

// A control counts as inside itself, and a null control is inside nothing.
bool IsInside(const pui::Control* c, const pui::Control* ancestor) {
  for (; c; c = c->GetParent())
    if (c == ancestor) return true;
  return false;
}

// The text without its trailing characters that occur in `set` (the hint
// typed over), by characters.
std::string TrimRightChars(const std::string& text, const std::string& set) {
  // The work is done on wide text because comparing UTF-8 bytes could cut a multi-byte character
  // in half. With the set "xyz", "abzyx" loses x, y and z and stops at b, giving "ab".
  std::wstring w = platform::Utf8ToWide(text);
  const std::wstring chars = platform::Utf8ToWide(set);
  while (!w.empty() && chars.find(w.back()) != std::wstring::npos) w.pop_back();
  return platform::WideToUtf8(w);
}

// Key codes of letters and digits equal the ASCII capitals and digits, whatever Shift does.
// VK_PROCESSKEY is what a key press reports while an input method is handling it.
bool IsTypingKey(uint64_t vk) {
  return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') ||
         (vk >= pui::VK_NUMPAD0 && vk <= pui::VK_NUMPAD0 + 9) || vk == pui::VK_PROCESSKEY;
}

}  // namespace

CMainWnd::CMainWnd() : CXMLWnd("MainWnd.xml") {
  runable_message_ = EnsureUIRunableMessageId();
  taskbar_created_ = pui::TaskbarCreatedMessage();
}

CMainWnd::~CMainWnd() = default;

pui::Control* CMainWnd::CreateControl(const std::string& class_name) {
  return CreateCustomControl(class_name, {"CIMList", "CIMTree"});
}

// The event carries a heap string whose ownership passes to the receiver. This differs from the
// events below that pass the address of a local, which must not be freed or kept.
void CMainWnd::FireText(const wchar_t* event, const std::string& utf8) {
  if (!HasEventCallback()) return;  // nobody would free it
  FireEvent(event, new std::wstring(platform::Utf8ToWide(utf8)));
}

void CMainWnd::InitWindow() {
  InitViewWindow(L"ORV");
  tab_ = Find<pui::TabLayout>("tblay_main");
  sessions_ = Find<CIMListUI>("imlist_session");
  affairs_ = Find<CIMListUI>("imlist_affair");
  search_list_ = Find<CIMListUI>("imlist_search");
  organization_ = Find<CIMTreeUI>("imtree_organization");
  opt_session_ = Find<pui::Option>("opt_session");
  opt_organization_ = Find<pui::Option>("opt_organization");
  title_ = Find<pui::Label>("lb_title");
  head_icon_ = Find<pui::Button>("btn_headicon");
  user_status_ = Find<pui::Button>("btn_user_status");
  nickname_ = Find<pui::Label>("lb_user_nickname");
  signature_ = Find<pui::Edit>("edt_user_signature");
  search_ = Find<pui::Edit>("edt_search");
  clear_search_ = Find<pui::Button>("btn_clear_search");
  magnify_ = Find("ctrl_magnify");
  oa_button_ = Find<pui::Button>("btn_oa_system");
  main_layout_ = Find("vlay_main");
  search_layout_ = Find("vlay_search");
  if (organization_) organization_->SetNodeFont(4);
  // The layout's initial text is saved as the hint before anything changes it; PutHintBack and
  // OnSearchTextChanged rely on this copy.
  if (search_) search_->SetUserData(search_->GetText());  // the hint
  effect_.Init(this);
  // Ctrl+Alt+W comes back as WM_HOTKEY in HandleMessage. OnFinalMessage gives the registration up
  // again.
  pui::RegisterHotKey(GetHWND(), kScreenShotHotKey, pui::MOD_CONTROL | pui::MOD_ALT, 'W');
}

void CMainWnd::OnFinalMessage(platform::WindowHandle window) {
  // This has to come before the base call, after which the object no longer exists.
  pui::UnregisterHotKey(window, kScreenShotHotKey);
  CXMLWnd::OnFinalMessage(window);  // deletes this
}

// ---- operations

void CMainWnd::SetSignature(const std::wstring& signature) {
  if (!signature_) return;
  const std::string text = platform::WideToUtf8(signature);
  if (text.empty()) {
    signature_->SetText(kSignaturePlaceholder);
    signature_->SetToolTip(kSignatureTip);
  } else {
    signature_->SetText(text);
    signature_->SetToolTip(std::string(kSignatureTipPrefix) + text);
  }
  // The user data holds the real signature, empty when there is none, while the box may show the
  // placeholder. LeaveSignature compares against it to find out whether the user changed anything.
  signature_->SetUserData(text);
}

void CMainWnd::SetSearchResult(const std::vector<CRecentSessionItem>& items, bool clear) {
  if (!search_list_) return;
  search_list_->UpdateItems(items, clear);
  if (items.empty()) {
    // This row is a plain label without the name "im_list_element", so OnItemActivate does not
    // take it for a session.
    auto* none = new pui::Label;
    none->SetAttribute("height", "30");
    none->SetAttribute("font", "2");
    none->SetAttribute("textcolor", "#FA7F7F7F");
    none->SetAttribute("align", "center");
    none->SetText(kNoResultText);
    search_list_->Add(none);
  } else {
    search_list_->SelectItem(0);
  }
}

void CMainWnd::ShowMainWindow() {
  // Before sign-in nothing is shown and no event goes out.
  if (!login_.signed_in) return;
  pui::BringToFront(GetHWND());
  SetWindowPos(pui::ZOrder::kTop, 0, 0, 0, 0, pui::PosFlag::kNoMove | pui::PosFlag::kNoSize);
  if (IsVisible()) {
    SendMessage(pui::WM_SHOWWINDOW, 1, 0);  // a docked panel slides in
  } else {
    ShowWindow(pui::ShowCommand::kShow);
    Activate();
  }
  FireEvent(L"btn_show");
}

// Minimise, close and Alt+F4 all end here: the window is hidden, not destroyed.
void CMainWnd::HideMainWindow() {
  ShowWindow(pui::ShowCommand::kHide);
  FireEvent(L"btn_hide");
}

// The flag gates ShowMainWindow, the screenshot hotkey and part of the tray menu; the id lets the
// search list recognise the user's own entry.
void CMainWnd::SetLoginInfo(int64_t signed_in, int64_t user_id) {
  login_.signed_in = signed_in;
  login_.user_id = user_id;
}

void CMainWnd::SetOAList(std::vector<OAEntry> entries) { oa_entries_ = std::move(entries); }

void CMainWnd::SetTitleText(const std::wstring& text) {
  if (title_) title_->SetText(platform::WideToUtf8(text));
}

void CMainWnd::SetHeadImage(const std::wstring& image) {
  if (head_icon_) (void)head_icon_->SetBkImage(platform::WideToUtf8(image));
}

void CMainWnd::SetNickname(const std::wstring& name) {
  if (!nickname_) return;
  const std::string text = platform::WideToUtf8(name);
  nickname_->SetText(text);
  nickname_->SetToolTip(text);
  if (pui::Control* parent = nickname_->GetParent()) parent->NeedUpdate();
}

void CMainWnd::SetUserStatus(const std::wstring& image, const std::wstring& tooltip) {
  if (!user_status_) return;
  (void)user_status_->SetBkImage(platform::WideToUtf8(image));
  user_status_->SetToolTip(platform::WideToUtf8(tooltip));
}

void CMainWnd::UpdateSessions(const std::vector<CRecentSessionItem>& items, bool clear) {
  if (sessions_) sessions_->UpdateItems(items, clear);
}

void CMainWnd::UpdateOrganization(const std::vector<OrgNodeItem>& nodes, bool clear) {
  if (organization_) organization_->UpdateNodes(nodes, clear);
}

// The visibility of the search pane is the mode itself; no separate flag exists. Without that pane
// in the layout the answer is always false.
bool CMainWnd::IsSearchMode() const { return search_layout_ && search_layout_->IsOwnVisible(); }

// ---- search

void CMainWnd::SetSearchMode(bool on) {
  // Results and clear button are swapped against the main pane and the magnifier. The text in the
  // box and last_search_ are left to the callers.
  if (search_layout_) search_layout_->SetVisible(on);
  if (clear_search_) clear_search_->SetVisible(on);
  if (main_layout_) main_layout_->SetVisible(!on);
  if (magnify_) magnify_->SetVisible(!on);
}

void CMainWnd::PutHintBack() {
  // A text change caused by this starts no search, because OnSearchTextChanged ignores a text
  // equal to the hint.
  if (search_) search_->SetText(search_->GetUserData());
}

void CMainWnd::OnSearchTextChanged() {
  const std::string text = search_->GetText();
  const std::string& hint = search_->GetUserData();
  // A search starts only for a text that is neither empty, nor the hint, nor the one searched
  // last. With the hint "find", "abfind" is cut to "ab" and searched; a following "abc" is taken
  // whole, because last_search_ is no longer empty.
  if (!text.empty() && text != hint && text != last_search_) {
    if (search_layout_ && !search_layout_->IsOwnVisible()) SetSearchMode(true);
    if (last_search_.empty()) {
      // The first character was typed over the hint: keep only what was typed.
      const std::string typed = TrimRightChars(text, hint);
      search_->SetSelAll();
      search_->ReplaceSel(typed);
      last_search_ = typed;
    } else {
      last_search_ = text;
    }
    FireText(L"search_item", last_search_);
  } else if (text.empty() && !last_search_.empty()) {
    // Emptying the box ends the search without an event. The hint stays away for now; OnFocusMoved
    // puts it back when the focus goes elsewhere.
    SetSearchMode(false);
    last_search_.clear();
  }
}

// ---- focus

void CMainWnd::OnFocusMoved(pui::Control* focused) {
  if (search_) {
    // Focus in the result list still counts as searching; otherwise picking a result would hide
    // the list.
    const bool in_search = focused == search_ || (search_list_ && IsInside(focused, search_list_));
    if (in_search) {
      // The box is emptied only on entering search mode, so moving between the results and the box
      // keeps the typed text.
      if (!IsSearchMode()) {
        SetSearchMode(true);
        search_->SetText("");
      }
    } else if (IsSearchMode() || search_->GetText().empty()) {
      // An empty box also comes here outside search mode, so that it gets its hint back.
      SetSearchMode(false);
      PutHintBack();
    }
  }
  if (!signature_) return;
  const std::string& stored = signature_->GetUserData();
  if (focused == signature_) {
    signature_->SetTextColor(kSignatureEditingColor);
    // The placeholder is removed only when no signature is stored; a stored one stays in the box
    // for editing.
    if (stored.empty() && signature_->GetText() == kSignaturePlaceholder) signature_->SetText("");
    return;
  }
  LeaveSignature();
}

void CMainWnd::LeaveSignature() {
  // The text colour marks an edit in progress. Both a focus move and the box's own "killfocus" can
  // lead here; the first call restores the resting colour, so the second returns and the change is
  // reported once.
  if (!signature_ || signature_->GetTextColor() == kSignatureRestingColor) return;
  const std::string& stored = signature_->GetUserData();
  signature_->SetTextColor(kSignatureRestingColor);
  // The text is copied before the placeholder can replace it, so deleting a stored signature is
  // reported as an empty text. The user data keeps the old signature until SetSignature stores
  // another.
  const std::string edited = signature_->GetText();
  if (edited.empty()) signature_->SetText(kSignaturePlaceholder);
  // The placeholder is never taken for a signature: what counts is what the user left.
  if (edited != stored) FireText(L"modify_signature", edited);
}

// Escape and Enter both end signature editing this way. OnFocusMoved leads on to LeaveSignature,
// so a changed text is reported after either key.
void CMainWnd::FocusTab() {
  if (!tab_) return;
  GetPaintManager().SetFocus(tab_);
  OnFocusMoved(tab_);  // the tab pane takes focus without telling
}

// ---- notifications

void CMainWnd::Notify(pui::Notify& msg) {
  pui::Control* sender = msg.sender;
  if (msg.type == "textchanged" && sender && sender == search_) {
    OnSearchTextChanged();
  } else if (msg.type == "setfocus") {
    OnFocusMoved(sender);
  } else if (msg.type == "killfocus" && sender && sender == signature_) {
    LeaveSignature();  // also when the focus goes where no control tells
  } else if (msg.type == "itemactivate") {
    OnItemActivate(sender);
  } else if (msg.type == "itemrclick") {
    if (sender && sessions_ && sender->GetName() == "im_list_element") {
      // Rows of the search list can carry the same element name, so the owner decides whether the
      // session menu opens.
      auto* row = dynamic_cast<CIMListElementUI*>(sender);
      if (row && row->GetOwner() == sessions_) OnSessionMenu(row);
    }
  } else if (msg.type == "menu_click") {
    OnMenuClick(msg);
  } else if (msg.type == "timer" && sender && sender == nickname_) {
    // The tray timers are set on the nickname label, so their ticks arrive as its "timer"
    // notifications, with the timer id in wparam.
    OnTrayTimer(static_cast<uint32_t>(msg.wparam));
  } else if ((msg.type == "mousehover" || msg.type == "mouseenter" || msg.type == "mouseleave") && sender &&
             sender->GetClass() == "CIMHeadImageUI" && sender->GetTag() != 0) {
    // The tag is the address of the row the image belongs to; the test for zero above protects the
    // cast in OnHeadImageHover.
    OnHeadImageHover(msg);
  }
  CXMLWnd::Notify(msg);
}

void CMainWnd::OnItemActivate(pui::Control* sender) {
  if (!sender) return;
  if (sender->GetName() == "im_list_element") {
    auto* row = dynamic_cast<CIMListElementUI*>(sender);
    if (!row || !row->GetOwner()) return;
    const SessionIdentity identity(row->GetKey());
    if (row->GetOwner() == sessions_) {
      // The event argument is not const, hence the cast. The identity is a local, so a receiver
      // has to copy it to keep it.
      FireEvent(L"dbclk_session_item", const_cast<SessionIdentity*>(&identity));
    } else if (row->GetOwner() == search_list_) {
      // Activating oneself in the results does nothing, and the search stays open.
      if (identity.GetType() == SESSION_TYPE_TWO_PERSON && identity.GetId() == login_.user_id) return;  // oneself
      SetSearchMode(false);
      PutHintBack();
      FireEvent(L"dbclk_session_item", const_cast<SessionIdentity*>(&identity));
    }
    return;
  }
  if (sender->GetName() == "tree_node_element" && organization_) {
    auto* row = dynamic_cast<pui::ListContainerElement*>(sender);
    if (!row || row->GetOwner() != organization_) return;
    CIMTreeNode* node = nullptr;
    // The tree node lies somewhere below the list row, so it is looked for by name. A name match
    // of another type leaves `node` null.
    row->FindInTree([&](pui::Control* c) {
      if (c->GetName() == "im_tree_node_element") node = dynamic_cast<CIMTreeNode*>(c);
      return node != nullptr;
    });
    if (node && node->GetKind() == kPersonNode) FireText(L"dbclk_org_item", platform::WideToUtf8(node->GetKey()));
  }
}

// The sender must be a row of sessions_. Notify has checked type and owner, which is what makes
// the static_cast valid.
void CMainWnd::OnSessionMenu(pui::Control* sender) {
  auto* row = static_cast<CIMListElementUI*>(sender);
  // The right press selected the row already; the menu acts on the selection.
  if (!row->IsSelected()) row->Select(true);
  const SessionIdentity identity(row->GetKey());
  const pui::Point at = pui::GetCursorPos();
  auto* menu = new DuiLib::CMenu;
  menu->Init(sessions_, at.x, at.y);
  // The session type changes only the wording; each open item has the same name and so raises the
  // same event. Other types get no open item but keep the entries below.
  switch (identity.GetType()) {
    case SESSION_TYPE_TWO_PERSON: menu->AddItem("menu_open", L"发送即时消息"); break;
    case SESSION_TYPE_MULTI_PERSON: menu->AddItem("menu_open", L"发送群消息"); break;
    case SESSION_TYPE_NOTICE: menu->AddItem("menu_open", L"查看公告消息"); break;
    case SESSION_TYPE_NOTICE_FOLLOW_UP: menu->AddItem("menu_open", L"查看客户跟进提醒"); break;
    default: break;
  }
  if (row->IsStuck()) menu->AddItem("menu_unstick_top", L"取消会话置顶");
  else menu->AddItem("menu_stick_top", L"会话置顶");
  menu->AddItem("menu_delete", L"从会话列表移除");
  menu->Show();
}

void CMainWnd::OnMenuClick(pui::Notify& msg) {
  if (!msg.sender) return;
  // The tag tells which control the menu was opened for. The tray menu uses tab_, the session menu
  // sessions_ and the OA menu oa_button_, so item names need to be unique only within one menu.
  const auto* owner = reinterpret_cast<const pui::Control*>(msg.sender->GetTag());
  const std::string& item = msg.sender->GetName();
  if (!owner) return;
  if (owner == tab_) OnTrayMenu(item);
  else if (owner == sessions_) OnSessionMenuItem(item);
  else if (owner == oa_button_) OnOAMenuItem(item);
}

void CMainWnd::OnTrayMenu(const std::string& item) {
  if (item == "menu_open_main") {
    FireEvent(L"btn_open_main_wnd", SignedInFlag());
  } else if (item == "menu_logout") {
    // The flag is cleared before the event, so ShowMainWindow and the hotkey are already off while
    // the logout is handled.
    login_.signed_in = 0;
    FireEvent(L"btn_logout");
  } else if (item == "menu_open_setting") {
    FireEvent(L"btn_setting");
  } else if (item == "menu_check_update") {
    FireEvent(L"btn_check_update");
  } else if (item == "menu_about_app") {
    FireEvent(L"btn_about_app", SignedInFlag());
  } else if (item == "menu_quit_app") {
    FireEvent(L"btn_quit_app", SignedInFlag());
  }
}

void CMainWnd::OnSessionMenuItem(const std::string& item) {
  static const std::pair<const char*, const wchar_t*> kEvents[] = {
      {"menu_open", L"dbclk_session_item"},      {"menu_delete", L"delete_session_item"},
      {"menu_lookup_perinfo", L"lookup_perinfo"}, {"menu_stick_top", L"stick_top"},
      {"menu_unstick_top", L"unstick_top"},       {"menu_modify_name", L"modify_name"},
      {"menu_exit_session", L"exit_session"},
  };
  // The row is whatever is selected at the time of the click, which is why OnSessionMenu selects
  // the row under the pointer first. An unknown item name raises nothing.
  const int selected = sessions_->GetCurSel();
  auto* row = dynamic_cast<CIMListElementUI*>(sessions_->GetItemAt(selected));
  if (selected < 0 || !row) return;
  for (const auto& e : kEvents) {
    if (item != e.first) continue;
    const SessionIdentity identity(row->GetKey());
    FireEvent(e.second, const_cast<SessionIdentity*>(&identity));
    return;
  }
}

void CMainWnd::OnOAMenuItem(const std::string& item) {
  if (item.compare(0, std::char_traits<char>::length(kOAMenuPrefix), kOAMenuPrefix) != 0) return;
  const std::string number = item.substr(std::char_traits<char>::length(kOAMenuPrefix));
  char* end = nullptr;
  const long index = std::strtol(number.c_str(), &end, 10);
  // "menu_open_oa_2" gives index 2, valid only with at least three entries. A bare prefix,
  // trailing characters as in "2x" and negative numbers are refused. The upper bound is checked
  // against the current list, which SetOAList may have replaced while the menu was open.
  if (number.empty() || *end != '\0' || index < 0 || static_cast<size_t>(index) >= oa_entries_.size()) return;
  int32_t id = oa_entries_[static_cast<size_t>(index)].first;
  FireEvent(L"btn_oa_system", &id);
}

void CMainWnd::OnOAButton() {
  if (oa_entries_.empty() || !oa_button_) return;
  // A single entry needs no choice and is opened directly.
  if (oa_entries_.size() == 1) {
    int32_t id = oa_entries_.front().first;
    FireEvent(L"btn_oa_system", &id);
    return;
  }
  const pui::Rect window = GetWindowRect();
  const pui::Rect& button = oa_button_->GetPos();
  const int count = static_cast<int>(oa_entries_.size());
  auto* menu = new DuiLib::CMenu;
  // The button's position is relative to the window, so the window's corner is added to get screen
  // coordinates. The menu starts above the button, 20 per entry plus 10: window top 100, button
  // top 600 and three entries give 630.
  menu->Init(oa_button_, window.left + button.left, window.top + button.top - 20 * count - 10);
  for (int i = 0; i < count; ++i) {
    // The prefix takes 13 characters and an index at most 10, so with the terminator 24 bytes are
    // used at most.
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", kOAMenuPrefix, i);
    menu->AddItem(name, oa_entries_[static_cast<size_t>(i)].second);
  }
  menu->Show();
}

void CMainWnd::OnHeadImageHover(pui::Notify& msg) {
  if (msg.type == "mouseleave") {
    // A null record tells the receiver that the pointer has left the image.
    FireEvent(L"show_mini_perinfo_wnd", nullptr);
    return;
  }
  const auto* row = reinterpret_cast<const CIMListElementUI*>(msg.sender->GetTag());
  const SessionIdentity identity(row->GetKey());
  const pui::Rect window = GetWindowRect();
  HoverRecord record;
  record.id = identity.GetId();
  record.type = identity.GetType();
  record.x = window.left + msg.sender->GetPos().left;
  record.y = window.top + msg.sender->GetPos().top;
  // True for "mouseenter" and false for "mousehover", which otherwise send the same record.
  record.entered = msg.type == "mouseenter";
  FireEvent(L"show_mini_perinfo_wnd", &record);
}

// ---- clicks

void CMainWnd::ShowPage(int page, pui::Option* option) {
  if (!tab_ || tab_->GetCurSel() == page) return;
  // The buttons calling this are not the page options themselves, so the matching option is
  // selected here to agree with the visible page.
  if (option) option->Selected(true);
  tab_->SelectItem(page);
}

bool CMainWnd::OnClick(pui::Notify& msg) {
  pui::Control* sender = msg.sender;
  if (!sender) return false;
  const std::string& name = sender->GetName();
  const std::string parent = sender->GetParent() ? sender->GetParent()->GetName() : std::string();
  if (name == "btn_min" || name == "btn_close") {
    HideMainWindow();
    return true;
  }
  if (name == "btn_setting" || name == "btn_headicon") {
    // These control names double as event names, so they only need widening.
    FireEvent(platform::Utf8ToWide(name).c_str());
    return true;
  }
  if (name == "btn_session") {
    ShowPage(0, opt_session_);
    return true;
  }
  if (name == "btn_organization") {
    ShowPage(2, opt_organization_);
    return true;
  }
  if (auto* option = dynamic_cast<pui::Option*>(sender); option && option->GetGroup() == "main") {
    static const std::pair<const char*, int> kPages[] = {
        {"opt_session", 0}, {"opt_affair", 1}, {"opt_organization", 2}, {"opt_application", 3}};
    // The numbers are page indices of tab_. A click in this group counts as handled even when no
    // name matches.
    for (const auto& p : kPages)
      if (name == p.first && tab_) tab_->SelectItem(p.second);
    return true;
  }
  if (parent == "fn_group_bottom") {
    if (name == "btn_create_group") FireEvent(L"btn_create_group");
    else if (name == "btn_oa_system") OnOAButton();
    else if (name == "btn_quit_app") FireEvent(L"btn_quit_app");
    return true;
  }
  // Clicks in this group count as handled without doing anything here.
  if (parent == "fn_group_head") return true;
  if (name == "btn_clear_search") {
    if (search_list_) search_list_->RemoveAll();
    if (search_) search_->SetText("");
    SetSearchMode(false);
    PutHintBack();
    return true;
  }
  return CXMLWnd::OnClick(msg);
}

// ---- keys

int64_t CMainWnd::ResponseDefaultKeyEvent(uint64_t key) {
  pui::Control* focus = GetPaintManager().GetFocus();
  if (key == pui::VK_ESCAPE) {
    if (focus && focus == search_) {
      SetSearchMode(false);
      PutHintBack();
      // Forgetting the last search lets the same text be searched again; otherwise
      // OnSearchTextChanged would see no difference.
      last_search_.clear();
      // With no control focused, the next typing key moves the focus back into the search box
      // through HandleMessage.
      GetPaintManager().SetFocus(nullptr);
    } else if (focus && focus == signature_) {
      FocusTab();
    }
    return CXMLWnd::ResponseDefaultKeyEvent(key);
  }
  if (key == pui::VK_RETURN) {
    if (focus && focus == signature_) FocusTab();
    // Enter stops here whatever has the focus, so the base class does not see it.
    return 1;
  }
  return CXMLWnd::ResponseDefaultKeyEvent(key);
}

// ---- tray

void CMainWnd::OnTrayMouse(int64_t mouse_message) {
  switch (static_cast<uint32_t>(mouse_message)) {
    case pui::WM_MOUSEMOVE: {
      tray_hover_ = true;
      const pui::Point at = pui::GetCursorPos();
      // The timers are set only when the pointer has moved since the last recorded point. One
      // opens the preview once the pointer rests; the other watches for its departure, as no leave
      // message is handled here.
      if ((at.x != tray_point_.x || at.y != tray_point_.y) && nickname_) {
        GetPaintManager().SetTimer(nickname_, kTrayShowTimer, kTrayShowMs);
        GetPaintManager().SetTimer(nickname_, kTrayLeaveTimer, kTrayLeaveMs);
        tray_point_ = at;
      }
      break;
    }
    case pui::WM_LBUTTONDOWN:
      // A double click begins with an ordinary button press, so this event has already gone out
      // when ShowMainWindow runs for the second press.
      FireEvent(L"lclk_tray_icon", SignedInFlag());
      break;
    case pui::WM_LBUTTONDBLCLK:
      ShowMainWindow();
      break;
    case pui::WM_RBUTTONDOWN: {
      // Stops a pending preview from opening while the menu is up.
      if (nickname_) GetPaintManager().KillTimer(nickname_, kTrayShowTimer);
      const pui::Point at = pui::GetCursorPos();
      auto* menu = new DuiLib::CMenu;
      menu->Init(tab_, at.x, at.y);
      menu->AddItem("menu_open_main", L"打开主面板");
      // Switching account, settings and the update check are offered only when signed in.
      if (login_.signed_in) {
        menu->AddItem("menu_logout", L"切换帐号");
        menu->AddItem("menu_open_setting", L"设置");
        menu->AddItem("menu_check_update", L"检查更新");
      }
      menu->AddItem("menu_about_app", L"关于");
      menu->AddItem("menu_quit_app", L"退出");
      menu->Show();
      break;
    }
    default:
      break;
  }
}

void CMainWnd::OnTrayTimer(uint32_t id) {
  const pui::Point at = pui::GetCursorPos();
  // tray_point_ is the last place the pointer was seen over the icon, so a different position now
  // means it has moved off since.
  const bool still = at.x == tray_point_.x && at.y == tray_point_.y;
  if (id == kTrayShowTimer) {
    // The show timer works once per setting, whether or not the preview opens.
    GetPaintManager().KillTimer(nickname_, kTrayShowTimer);
    if (still) FireEvent(L"show_msg_preview_wnd", reinterpret_cast<void*>(1));
  } else if (id == kTrayLeaveTimer && !still) {
    // The leave timer keeps ticking while the pointer rests on the recorded point. Once it is
    // elsewhere both timers stop and the event carries 0, against 1 for showing; both are plain
    // values, not addresses.
    tray_hover_ = false;
    GetPaintManager().KillTimer(nickname_, kTrayShowTimer);
    GetPaintManager().KillTimer(nickname_, kTrayLeaveTimer);
    FireEvent(L"show_msg_preview_wnd", reinterpret_cast<void*>(0));
  }
}

// ---- the procedure

int64_t CMainWnd::HandleMessage(uint32_t code, uint64_t wparam, int64_t lparam) {
  // An id of 0 means there is no such message. Without that test the ordinary WM_NULL, whose code
  // is 0, would be taken for it.
  if (runable_message_ != 0 && code == runable_message_) {
    CUIRunableObject::HandleWindowMessage(code, lparam);
    return 0;
  }
  if (code == pui::WM_SYSKEYDOWN && wparam == pui::VK_F4) {
    HideMainWindow();
    return 0;
  }
  if (code == pui::WM_HOTKEY && login_.signed_in) {
    // WM_HOTKEY packs the modifiers into the low word of lparam and the key into the high word:
    // 0x00570003 is Ctrl+Alt (3) with 'W' (0x57).
    const uint32_t mods = static_cast<uint32_t>(lparam & 0xFFFF);
    const uint32_t vk = static_cast<uint32_t>((lparam >> 16) & 0xFFFF);
    if (mods == (pui::MOD_CONTROL | pui::MOD_ALT) && vk == 'W') FireEvent(L"btn_screen_shot");
  }
  if ((code == pui::WM_KEYDOWN && IsTypingKey(wparam)) || code == pui::WM_IME_CHAR) {
    // Typing anywhere starts a search, except where the user is typing text.
    pui::Control* focus = GetPaintManager().GetFocus();
    // The focus moves on the key press, before the character message that follows, so the first
    // character already lands in the search box.
    if (search_ && focus != search_ && !(focus && focus->GetInterface("Edit"))) GetPaintManager().SetFocus(search_);
  }
  // wparam is 0 when the application loses activation. An empty search is closed then, while one
  // with text stays open.
  if (code == pui::WM_ACTIVATEAPP && wparam == 0 && search_ && search_->GetText().empty()) SetSearchMode(false);
  if (code >= kFirstClientMessage && code <= kLastClientMessage) {
    if (code == kTrayMessage) {
      // Tray messages are handled here and still forwarded, so the controller sees them too;
      // kOpenMainMessage below is answered without forwarding.
      OnTrayMouse(lparam);
      return FireMessage(code, wparam, lparam);
    }
    if (code == kOpenMainMessage) {
      FireEvent(L"btn_open_main_wnd", SignedInFlag());
      return 0;
    }
    return FireMessage(code, wparam, lparam);
  }
  if (taskbar_created_ != 0 && code == taskbar_created_) {
    // Windows broadcasts this message when the taskbar is created anew, and tray icons have to be
    // added again then. The event passes the address of the member, so the receiver sees the
    // current sign-in state.
    FireEvent(L"taskbar_created", &login_);
    return 0;
  }
  // effect_ gets only messages that were not answered above. Its result is not used, so the base
  // class handles each of them as well.
  effect_.HandleMessage(code, wparam, lparam);
  return CXMLWnd::HandleMessage(code, wparam, lparam);
}

}  // namespace orv::winclient::ui::view
