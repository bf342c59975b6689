// COvMainWnd: creation, the load after sign-in, placement, the setters, the
// event table and the panel's own commands. The lists and the search are in
// ov_main_wnd_lists.cpp.
#include "control/ov_main_wnd.h"

#include <glog/logging.h>

#include <filesystem>
#include <map>
#include <memory>

#include "common/interface_trace.h"
#include "control/main_wnd_placement.h"
#include "control/ov_about_wnd.h"
#include "control/ov_multi_oa_manager.h"
#include "control/ov_per_info_wnd_manager.h"
#include "control/ov_update_wnd.h"
#include "control/ov_login_wnd.h"
#include "control/ov_setting_manager.h"
#include "control/ov_setting_wnd.h"
#include "control/ov_tray_icon_manager.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "facade/ov_messages.h"
#include "facade/recent_session_list.h"
#include "facade/session_keys.h"
#include "facade/shadow_holder.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "uiadaptor/ui_adaptor.h"
#include "view/main_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {

// A small integer the view carries in the data pointer.
int64_t FlagOf(const COvUIEvent& event) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(event.data)); }

// A text the view made for the receiver.
std::unique_ptr<std::wstring> TakeText(COvUIEvent& event) {
  // The caller becomes the owner, so each event's text may be taken only once. Null data gives a
  // null pointer, which the receiver has to test.
  return std::unique_ptr<std::wstring>(static_cast<std::wstring*>(event.data));
}

bool FileExists(const std::wstring& path) {
  std::error_code ec;
  // The error code overload reports a missing or unreadable path as false instead of throwing. A
  // folder is false too.
  return !path.empty() && std::filesystem::is_regular_file(platform::WideToUtf8(path), ec);
}

// What the signature worker gets: the panel to call back and the text it owns. The panel is only
// borrowed.
struct SignatureJob {
  COvMainWnd* panel;
  std::unique_ptr<std::wstring> text;
};

}  // namespace

// The handler table is filled here, before a view exists that could send an event.
COvMainWnd::COvMainWnd() : COvViewController("MainWnd.xml") { RegisterEventHandlers(); }

COvMainWnd::~COvMainWnd() {
  // Init reads this object's members: it ends first.
  JoinInit();
  // A closing About controller belongs to its queued deletion.
  if (AboutWindow() != 0 && !about_->IsClosing()) delete about_;
  about_ = nullptr;
  if (UpdateWindow() != 0 && !update_->IsClosing()) delete update_;
  update_ = nullptr;
  ForgetPicker();
}

view::CXMLWnd* COvMainWnd::MakeView() { return new view::CMainWnd(); }

view::CMainWnd* COvMainWnd::MainView() { return static_cast<view::CMainWnd*>(View()); }

bool COvMainWnd::Create() {
  // A second call returns early, so the shadow is made once per view. A missing shadow is only
  // logged, since the panel works without it.
  if (View()) return true;
  if (!COvViewController::Create()) return false;
  shadow_ = std::make_unique<CShadowHolder>();
  if (!shadow_->Create(GetHWND())) LOG(WARNING) << "COvMainWnd: the panel has no drop shadow";
  return true;
}

// ---- after sign-in

void COvMainWnd::Init() {
  COvAPI& api = COvAPI::GetInstance();
  const int64_t uid = api.GetOwnUid();

  // The organisation and the recent sessions go through the application's
  // handlers (the slots it installed), which feed the tree and the list, and
  // through their listeners the panel.
  OrganizationChange organisation;
  // 0 means success. The change is marked as full because it carries the whole organisation and
  // not a difference; on failure the handler is not called and the rest of the load goes on.
  if (api.GetOrganizationByCidList(organisation) == 0) {
    organisation.full = true;
    (void)api.OrganizationChangeHandler.Call(organisation, 1);
  } else {
    LOG(WARNING) << "COvMainWnd::Init: the organisation could not be loaded";
  }
  // The handler is called even when the list is empty or could not be read.
  std::vector<CRecentSessionItem> sessions;
  (void)api.GetLatestSessions(sessions, static_cast<int>(uid));
  (void)api.SessionListHandler.Call(sessions, 1);

  LoadOwnInfo();

  (void)api.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) {
    // The requests to the network go out last, after the data at hand has been passed to the
    // handlers.
    adaptor.PostGetOgnizationInfoFromNetRequest();
    adaptor.PostGetLatestSessionsFromNetRequest();
  });
}

void COvMainWnd::LoadOwnInfo() {
  COvAPI& api = COvAPI::GetInstance();
  const int64_t uid = api.GetOwnUid();
  UserInfoItem user;
  // Without a record the head, name, signature and title stay as they are; the login info at the
  // end is still set.
  if (api.GetUserInfo(uid, api.GetCurrentCompanyId(), user, 2)) {
    SetHeadImage(user.head_icon.large);
    SetNickname(user.name);
    SetSignature(user.signature);
    if (user.companies.empty()) {
      SetTitle(kProductName);
    } else {
      CompanyInfoItem company;
      const CContactCache& cache = api.ContactCache();
      // The preferred company is tried first, then the user's first one. With preferred 7 not in
      // the cache and companies 3 and 5, the title comes from 3; 5 is not tried, and without 3 the
      // title is empty.
      if (cache.GetCompanyInfo(api.GetPreferredCompanyId(), &company) ||
          cache.GetCompanyInfo(user.companies.front(), &company)) {
        SetTitle(company.full_name);
      } else {
        SetTitle(L"");
      }
    }
  }
  COvLoginInfo info;
  info.uid = uid;
  info.company_id = api.GetCurrentCompanyId();
  SetLoginInfo(info);
}

void COvMainWnd::PlaceWindow() {
  int stored[4] = {0, 0, 0, 0};
  // A failed read passes null instead of the zeros, so ChoosePanelRect can tell "nothing stored"
  // from a real rectangle.
  const bool have = COvSettingManager::GetInstance().GetMainWndRect(stored);
  OnUiThread([&] {
    view::CMainWnd* v = MainView();
    if (!v) return;
    // The choice also gets the work area and the window's present rectangle. The flags below keep
    // the z-order and do not activate the panel.
    const pui::Rect r = ChoosePanelRect(have ? stored : nullptr, pui::GetWorkArea(), v->GetWindowRect());
    (void)v->SetWindowPos(pui::ZOrder::kTop, r.left, r.top, r.Width(), r.Height(),
                          pui::PosFlag::kNoZOrder | pui::PosFlag::kNoActivate);
  });
}

void COvMainWnd::SaveWindowRect() {
  pui::Rect rect;
  // Stays false without a view, so an empty rectangle never replaces the saved one.
  bool have = false;
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) {
      // The restore rectangle is stored, not the present one, so the next placement starts from
      // the normal position.
      rect = v->GetEffect().GetRestoreRect();
      have = true;
    }
  });
  if (have) (void)COvSettingManager::GetInstance().SetMainWndRect(rect.left, rect.top, rect.right, rect.bottom);
}

// ---- setters

void COvMainWnd::ShowView(bool show) {
  OnUiThread([&] {
    view::CMainWnd* v = MainView();
    if (!v) return;
    // Showing goes through the view's own method, hiding straight to the window.
    if (show) v->ShowMainWindow();  // the view shows itself only while signed in
    else v->ShowWindow(false, false);
  });
}

void COvMainWnd::SetTitle(const std::wstring& title) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetTitleText(title);
  });
}

void COvMainWnd::SetHeadImage(const std::wstring& image) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetHeadImage(image);
  });
}

void COvMainWnd::SetNickname(const std::wstring& name) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetNickname(name);
  });
}

void COvMainWnd::SetUserStatus(const std::wstring& image, const std::wstring& tooltip) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetUserStatus(image, tooltip);
  });
}

void COvMainWnd::SetSignature(const std::wstring& signature) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetSignature(signature);
  });
}

void COvMainWnd::SetSearchResult(const std::vector<CRecentSessionItem>& items) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetSearchResult(items, true);
  });
}

void COvMainWnd::SetLoginInfo(const COvLoginInfo& info) {
  // uid 0 means signed out. The members are set before the hop to the UI thread, so they are right
  // even without a view.
  signed_in_.store(info.uid != 0);
  signed_in_uid_.store(info.uid);
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetLoginInfo(info.uid != 0 ? 1 : 0, info.uid);
  });
}

// ---- the own head

bool COvMainWnd::OwnRecord(UserInfoItem& user) {
  COvAPI& api = COvAPI::GetInstance();
  // Reads the contact cache for the signed-in uid in the current company. On false the caller's
  // record is not to be relied on as the own one.
  if (!api.ContactCache().GetUserInfo(SignedInUid(), api.GetCurrentCompanyId(), &user)) return false;
  (void)api.CheckHeadIconFiles(user.head_icon);
  return true;
}

int COvMainWnd::OnOrganizationChange(const std::vector<OrgNodeItem>& nodes) {
  const int64_t uid = SignedInUid();
  // Besides skipping the work when nobody is signed in, this keeps ids that are not numbers from
  // matching below, because wcstoll turns them into 0.
  if (uid == 0) return 0;
  for (const OrgNodeItem& node : nodes) {
    // Ids are decimal text: a person node with id "1024" matches uid 1024. Other node types are
    // skipped even when their number is equal.
    if (node.type != ORG_NODE_PERSON || std::wcstoll(node.id.c_str(), nullptr, 10) != uid) continue;
    UserInfoItem user;
    if (OwnRecord(user)) {
      // The head changes only when its file is there, otherwise the present picture stays. Name
      // and signature need no file and are set in both cases.
      if (FileExists(user.head_icon.large)) SetHeadImage(user.head_icon.large);
      SetNickname(user.name);
      SetSignature(user.signature);
    }
    break;  // only the first match counts
  }
  return 0;
}

int COvMainWnd::OnHeadIconsDownloaded(const std::vector<MessageContentInfo>& records) {
  const int64_t uid = SignedInUid();
  if (uid == 0) return 0;
  for (const MessageContentInfo& record : records) {
    // Records of other senders do not touch the panel. Each own record refreshes it again from the
    // cache, not from the record itself.
    if (record.sender_uid != uid) continue;
    UserInfoItem user;
    if (!OwnRecord(user)) continue;
    SetHeadImage(user.head_icon.large);
    SetSignature(user.signature);
  }
  return 0;
}

// ---- events

void COvMainWnd::RegisterEventHandlers() {
  // The session handlers only borrow the identity in the data pointer, unlike the texts that
  // EventHandler takes over.
  RegisterHandler(L"delete_session_item", [this](COvUIEvent& e) {
    return OnDeleteSessionItem(static_cast<const SessionIdentity*>(e.data));
  });
  RegisterHandler(L"stick_top", [this](COvUIEvent& e) { return OnStickTop(static_cast<const SessionIdentity*>(e.data)); });
  RegisterHandler(L"unstick_top",
                  [this](COvUIEvent& e) { return OnUnstickTop(static_cast<const SessionIdentity*>(e.data)); });
  RegisterHandler(L"lclk_tray_icon", [this](COvUIEvent& e) { return OnLClickTrayIcon(FlagOf(e)); });
  RegisterHandler(L"btn_logout", [this](COvUIEvent&) {
    OnLogout();
    return 0;
  });
  RegisterHandler(L"btn_quit_app", [this](COvUIEvent& e) {
    // Only a carried 1 counts as signed in.
    OnQuitApp(FlagOf(e) == 1);
    return 0;
  });
  RegisterHandler(L"btn_about_app", [this](COvUIEvent&) { return OnAboutApp(); });
  RegisterHandler(L"btn_check_update", [this](COvUIEvent&) {
    CheckUpdate(0, 0);
    return 0;
  });
  RegisterHandler(L"btn_oa_system", [this](COvUIEvent& e) {
    // The pointer leads to the company id; without one the click does nothing.
    if (const auto* id = static_cast<const int32_t*>(e.data)) OnOASystem(*id);
    return 0;
  });
  // The hot key (no window: the result goes nowhere).
  RegisterHandler(L"btn_screen_shot", [](COvUIEvent&) {
    COvUIMain::GetInstance().StartCaptureScreen(0);
    return 0;
  });
  RegisterHandler(L"btn_open_main_wnd", [this](COvUIEvent& e) { return OnOpenMainWnd(FlagOf(e)); });
  RegisterHandler(L"btn_create_group", [this](COvUIEvent&) {
    OnCreateGroup();
    return 0;
  });
}

int COvMainWnd::EventHandler(COvUIEvent& event) {
  const std::wstring& name = event.name;
  // The text is taken over right in the call, so it is freed with the receiver's pointer on every
  // path.
  if (name == L"search_item") return OnSearchContent(TakeText(event));
  if (name == L"dbclk_session_item") {
    // An event without an identity is refused with -1, since the next line reads through the
    // pointer.
    if (!event.data) return -1;
    return COvUIMain::GetInstance().ActiveSessionItem(static_cast<const SessionIdentity*>(event.data)->GetText());
  }
  if (name == L"dbclk_affair_item") return 0;
  if (name == L"dbclk_org_item") return OnOpenOrgItem(TakeText(event));
  if (name == L"btn_setting") {
    OnSetting();
    return 0;
  }
  if (name == L"btn_headicon") return OnClickHeadIcon();
  if (name == L"btn_hide" || name == L"btn_show") {
    const platform::ThreadId status = COvAPI::GetInstance().GetStatusThreadId();
    const int64_t period = name == L"btn_hide" ? kHiddenPollPeriodMs : kShownPollPeriodMs;
    // The poll period belongs to the status thread, so the change is posted to it. A thread id of
    // 0 means there is none, and the message is dropped.
    if (status != 0) (void)platform::PostThreadMessage(status, platform::Message(IM_SET_STATUS_POLL_PERIOD, 0, period));
    return 0;
  }
  if (name == L"modify_signature") {
    auto job = std::make_unique<SignatureJob>(SignatureJob{this, TakeText(event)});
    // The worker owns the job once it has started, and may already have freed it when release()
    // runs; release() only lets go of the pointer and does not touch the job. If the start fails,
    // the pointer still owns the job and frees it here.
    if (StartWorker(&COvMainWnd::SignatureThunk, job.get())) (void)job.release();
    return 0;
  }
  if (name == L"show_msg_preview_wnd") return OnShowMsgPreview(FlagOf(event));
  if (name == L"show_mini_perinfo_wnd") return OnShowMiniPerInfo(static_cast<view::CMainWnd::HoverRecord*>(event.data));
  if (name == L"taskbar_created") {
    COvTrayIconManager::GetInstance().RecreateTrayIcon();
    return 0;
  }
  // Names not matched above go to the base class.
  return COvViewController::EventHandler(event);
}

bool COvMainWnd::StartWorker(int (*thunk)(void*, int), void* record) {
  // True only when the runner returned 0. Callers need this answer to know who owns the record.
  const int rc = COvUIMain::GetInstance().Runner().Invoke(CDelegate{record, thunk}, 0, true);
  if (rc != 0) LOG(ERROR) << "COvMainWnd: a worker did not start (" << rc << ")";
  return rc == 0;
}

void COvMainWnd::InfoBox(const wchar_t* text) {
  // Boxes of workers are shown on the UI thread, owned by the panel.
  OnUiThread([&] {
    (void)pui::MessageBox(GetHWND(), text, L"提示", pui::BoxIcon::kInformation, pui::BoxButtons::kOk);
  });
}

// ---- the signature

int COvMainWnd::SignatureThunk(void* record, int) {
  // Takes the record over first, so it is freed however the update ends.
  std::unique_ptr<SignatureJob> job(static_cast<SignatureJob*>(record));
  return job->panel->OnModifySignature(std::move(job->text));
}

int COvMainWnd::OnModifySignature(std::unique_ptr<std::wstring> text) {
  // The event may come without a text, see TakeText.
  if (!text) {
    LOG(ERROR) << "COvMainWnd OnModifySignature Failed！";
    return -1;
  }
  UserInfoItem user;
  (void)OwnRecord(user);
  // An unchanged signature is not sent. Without a cached record the old signature counts as empty,
  // so only an empty text ends here.
  if (*text == user.signature) return 0;
  std::wstring shown = *text;
  if (!COvAPI::GetInstance().UpdateUserInfo({{COvAPI::PROFILE_SIGNATURE, *text}})) {
    InfoBox(L"个性签名更新失败！");
    // After a failed update the panel goes back to the old signature, so it does not show a text
    // that was not accepted.
    shown = user.signature;
  }
  SetSignature(shown);
  return 0;
}

// ---- tray and second start

int COvMainWnd::OnLClickTrayIcon(int64_t signed_in) {
  LOG(INFO) << "orv::winclient::ui::ctrl::COvMainWnd::OnLClickTrayIcon bIsLogin=" << signed_in;
  if (signed_in == 1) {
    std::wstring key;
    // With unread messages the click opens that session; the panel itself is shown only when there
    // is none.
    if (CRecentSessionList::GetInstance().GetLastUnReadSession(key, true)) {
      LOG(INFO) << "GetLastUnReadSession() sid=" << platform::WideToUtf8(key);
      COvUIMain::GetInstance().ActiveSessionItem(key);
    } else if (view::CMainWnd* v = MainView()) {
      v->ShowMainWindow();
    }
  } else if (signed_in == 0) {
    if (COvLoginWnd* login = COvUIMain::GetInstance().LoginWnd()) login->ShowView(true);
  }
  return 0;
}

int COvMainWnd::OnOpenMainWnd(int64_t signed_in) {
  LOG(INFO) << "COvMainWnd::OnOpenMainWnd: a second start asked to be shown, bIsLogin=" << signed_in;
  // Everything but 1 is treated as signed out and passed on as 0, so a second start always takes
  // one of the two paths.
  if (signed_in == 1) {
    if (view::CMainWnd* v = MainView()) v->ShowMainWindow();
  } else {
    (void)OnLClickTrayIcon(0);
  }
  return 0;
}

// ---- quit, logout, settings, about

void COvMainWnd::OnQuitApp(bool /*signed_in*/) {
  COvUIMain& app = COvUIMain::GetInstance();
  if (app.AskQuit()) {
    // The message box keeps handling messages while it is open, so a second quit event can arrive
    // here. It is dropped instead of opening a second box.
    if (asking_quit_) return;
    asking_quit_ = true;
    const pui::BoxAnswer answer = pui::MessageBox(GetHWND(), L"您是否要退出本程序？", L"提示",
                                                  pui::BoxIcon::kInformation, pui::BoxButtons::kOkCancel);
    asking_quit_ = false;
    if (answer != pui::BoxAnswer::kOk) return;
  }
  // Saved before the quit starts, while the view still exists, and only for a signed-in user,
  // whose settings are then loaded.
  if (IsSignedIn()) SaveWindowRect();
  app.StartQuitApp();
}

platform::WindowHandle COvMainWnd::AboutWindow() {
  // The handle tells whether the window still lives. Once it is gone the controller pointer must
  // not be used, so both are cleared together; callers test the result before they touch about_.
  if (about_hwnd_ == 0 || !pui::Window::FromHandle(about_hwnd_)) {
    about_ = nullptr;
    about_hwnd_ = 0;
  }
  return about_hwnd_;
}

void COvMainWnd::OnSetting() {
  // Filled from the settings at every opening.
  COvSettingWnd* settings = COvUIMain::GetInstance().SettingWnd();
  if (!settings) return;
  // Filled and centred before it is shown, so the user does not see old values or a moving window.
  settings->StartInit(false);
  settings->CenterWindow();
  settings->ShowView(true);
}

int COvMainWnd::OnClickHeadIcon() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMainWnd::OnClickHeadIcon");
  (void)COvPerInfoWndManager::GetInstance().ShowPerInfoWnd(SignedInUid(), 1, -1);
  return 0;
}

int COvMainWnd::OnAboutApp() {
  // One About window at a time: while it is open a further request returns 1 and makes nothing.
  if (AboutWindow() != 0) return 1;
  auto about = std::make_unique<COvAboutWnd>();
  if (!about->Create()) {
    LOG(ERROR) << "m_pOvAboutWnd = new COvAboutWnd Failed!";
    return 1;
  }
  about->StartInit(true);
  about->CenterWindow();
  about->ShowView(true);
  // The handle is kept beside the pointer, because AboutWindow checks the window by it. Until
  // release() an early return would still delete the controller.
  about_hwnd_ = about->GetHWND();
  about_ = about.release();
  return 0;
}

platform::WindowHandle COvMainWnd::UpdateWindow() {
  // A closing window counts as gone, so a new check makes a fresh one. The order matters: update_
  // is read only after the handle was found to name a window.
  if (update_hwnd_ == 0 || !pui::Window::FromHandle(update_hwnd_) || update_->IsClosing()) {
    update_ = nullptr;
    update_hwnd_ = 0;
  }
  return update_hwnd_;
}

void COvMainWnd::CheckUpdate(int silent, int auto_download) {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMainWnd::CheckUpdate");
  if (UpdateWindow() == 0) {
    auto update = std::make_unique<COvUpdateWnd>();
    if (!update->Create()) {
      LOG(ERROR) << "m_pOvUpdateWnd = new COvUpdateWnd Failed!";
      return;
    }
    // The flags are set before the init starts, so it runs with them in place.
    update->SetFlags(silent, auto_download);
    update->CenterWindow();
    update->StartInit(true);
    update_hwnd_ = update->GetHWND();
    update_ = update.release();
  }
  // A silent check keeps its window hidden. CheckUpdate(1, 0) followed by CheckUpdate(0, 0) shows
  // the window of the first call, whose flags are not set again.
  if (silent == 0) update_->ShowView(true);
}

void COvMainWnd::OnOASystem(int32_t company_id) {
  // An id that is not in the company list opens nothing.
  for (const CompanyItem& c : COvAPI::GetInstance().GetCompanyList())
    if (c.company_id == company_id) (void)COvMultiOAManager::GetInstance().OpenOA(c.company_id, c.short_name, c.oa_url, 0);
}

void COvMainWnd::SetOAList(const std::vector<std::pair<int32_t, std::wstring>>& companies) {
  OnUiThread([&] {
    if (view::CMainWnd* v = MainView()) v->SetOAList(companies);
  });
}

void COvMainWnd::OnLogout() {
  ForgetPicker();
  // An open update window goes with the signed-in user: hidden, closed (a
  // running download cancelled) and left to its queued deletion.
  if (UpdateWindow() != 0) {
    update_->ShowView(false);
    // The controller is not deleted here, so the members below are only cleared; deleting it as
    // well would free it twice.
    update_->CloseAndDelete();
  }
  update_ = nullptr;
  update_hwnd_ = 0;
  // Has to come before the logout starts, while the view and this user's settings are still in
  // place.
  SaveWindowRect();
  COvUIMain::GetInstance().StartLogout(false);
}

}  // namespace orv::winclient::ui::ctrl
