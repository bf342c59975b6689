/*
 * Fills a group chat window from two passes over the session record and turns clicks in its member
 * list into boxes, server calls and other windows. View access goes through OnUiThread, so the
 * surrounding code can run on the init thread or a worker. Removing another member and leaving
 * share RemoveMember, the latter with the user's own id. A leave travels as an ExitJob:
 * EventHandler allocates it, ExitThunk frees it, and exiting_ admits one at a time.
 */
#include "control/ov_multi_chat_wnd.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "common/interface_trace.h"
#include "control/ov_per_info_wnd_manager.h"
#include "control/ov_ui_main.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/message_box.h"
#include "platform/ui/skin_window.h"
#include "uiadaptor/ui_adaptor.h"
#include "view/im_chat_layout_ui.h"
#include "view/multi_chat_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

namespace {
// ChangeSessionMember's operation that takes members out.
constexpr int kRemoveMembers = 2;

// A leave on its worker, keeping the window alive meanwhile.
struct ExitJob {
  std::shared_ptr<COvSessionWnd> keep;  // empty when no shared owner holds the window
  // Called through even when keep is empty, so keep cannot replace it.
  COvMultiChatWnd* wnd;
};
}  // namespace

// A virtual call in a constructor stops at this class, so a class derived from it would have to
// register its own handlers.
COvMultiChatWnd::COvMultiChatWnd() : COvSessionWnd(SESSION_TYPE_MULTI_PERSON) { RegisterEventHandlers(); }

COvMultiChatWnd::~COvMultiChatWnd() {
  // Both come first, while this class's members and overrides still exist; by the time the base
  // destructor runs, shadow_ and rename_ are gone.
  JoinInit();
  StopRunner();
  // The rename window is the UI thread's; it goes with this window.
  OnUiThread([&] { rename_.Reset(); });
}

view::CXMLWnd* COvMultiChatWnd::MakeView() { return new view::CMultiChatWnd(); }

// The cast gives null for a null view or one of another class; callers test for that inside their
// UI-thread block.
view::CMultiChatWnd* COvMultiChatWnd::MultiView() { return dynamic_cast<view::CMultiChatWnd*>(View()); }

void COvMultiChatWnd::RegisterEventHandlers() {
  RegisterHandler(L"btn_remove_user", [this](COvUIEvent& e) { return OnRemoveUser(e); });
  RegisterHandler(L"btn_setting", [this](COvUIEvent& e) { return OnSetting(e); });
  RegisterHandler(L"btn_look_info", [this](COvUIEvent& e) { return OnLookInfo(e); });
  COvSessionWnd::RegisterEventHandlers();
}

int COvMultiChatWnd::EventHandler(COvUIEvent& event) {
  if (event.name == L"dbclk_group_list_item") {
    if (const auto* member = static_cast<const SessionIdentity*>(event.data)) OpenMemberChat(member->GetId());
    return 0;
  }
  if (event.name == L"btn_exit_session") {
    if (exiting_.exchange(true)) return 0;  // one leave at a time
    auto* job = new ExitJob{weak_from_this().lock(), this};
    // Zero hands the job to the thunk, which frees it and clears the flag. On any other result the
    // thunk will not run, so both are done here; otherwise the button would stay dead.
    if (GetWorkerRunner().Invoke(CDelegate{job, &COvMultiChatWnd::ExitThunk}, 0, true) != 0) {
      LOG(ERROR) << "COvMultiChatWnd: no thread took the leave";
      delete job;
      exiting_.store(false);
    }
    return 0;
  }
  return COvSessionWnd::EventHandler(event);
}

bool COvMultiChatWnd::CreateView(platform::WindowHandle parent) {
  if (!COvSessionWnd::CreateView(parent)) return false;
  AddShadowAndDropMessages(shadow_);
  return true;
}

void COvMultiChatWnd::Init() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvMultiChatWnd::Init");
  // The local pass gives the window content while the server is asked. If the server pass fails,
  // what the local one showed stays.
  LoadSessionInfo(2);
  LoadSessionInfo(3);
  ApplyInputSettings();
}

void COvMultiChatWnd::LoadSessionInfo(int mode) {
  if (IsClosing()) return;
  COvAPI& api = COvAPI::GetInstance();
  SessionInfoItem info;
  if (!api.GetSessionInfo(GetSessionID(), GetSessionType(), info, mode)) return;
  if (mode != 3 && info.name.empty()) info.name = kUnnamedSession;
  // Returns before the header and list are touched, so the details from the local pass remain
  // visible to a user who is no longer a member.
  if (mode == 3 && info.members.empty()) {
    SetIsMember(false);  // the server no longer counts the user in
    return;
  }
  if (mode != 3) SetTitle(info.name);
  SetDescribe(info.creator_name + L"创建于 " + info.create_date);
  SetWindowIcon(api.GetPath(COvAPI::PATH_DEFAULT_GROUP_ICON));
  const int64_t own = api.GetOwnUid();
  UserInfoItem self;
  if (api.GetUserInfo(own, api.GetCurrentCompanyId(), self, 2)) {
    SetSelfAvatar(self.head_icon.small);
    SetSelfName(self.name);
  }

  // Placeholders while the members are looked up (the server may be asked).
  const std::wstring placeholder = platform::Utf8ToWide(pui::GetResourcePath()) + L"default.png";
  // One placeholder per member up to kGroupHeads: 3 members give 3, 10 give 4.
  SetHeadImages(std::vector<std::wstring>(std::min(info.members.size(), kGroupHeads), placeholder));
  std::vector<UserInfoItem> members;
  std::vector<std::wstring> heads;
  bool member = false;
  for (const int64_t uid : info.members) {
    UserInfoItem user;
    if (api.GetUserInfo(uid, api.ContactCache().GetUserCompanyId(uid), user, 3)) {
      // One more head than the picture shows, as the list was always built.
      if (heads.size() <= kGroupHeads) heads.push_back(user.head_icon.small);
      members.push_back(std::move(user));
    }
    // Kept outside the look-up's if, so the user counts as a member even when their own record
    // cannot be read.
    if (uid == own) member = true;
  }
  SetIsMember(member);
  SetHeadImages(heads);
  SetMemberList(members);
  // The emptiness test must come first, as front() on an empty vector is undefined. With members 7
  // and 9, user 7 gets true and user 9 false.
  SetSelfMemberInfo(own, !info.members.empty() && info.members.front() == own);
}

void COvMultiChatWnd::SetMemberList(const std::vector<UserInfoItem>& members) {
  // The block borrows the caller's vector by reference, so OnUiThread must not return before it
  // has run; Ask and PaneSessionId rely on the same.
  OnUiThread([&] {
    if (view::CMultiChatWnd* v = MultiView()) v->SetMemberList(members);
  });
}

void COvMultiChatWnd::SetSelfMemberInfo(int64_t own_uid, bool first_member) {
  OnUiThread([&] {
    view::CMultiChatWnd* v = MultiView();
    if (!v) return;
    v->SetSelfUserId(own_uid);
    v->SetMayRemoveMembers(first_member);
  });
}

// ---- the member list's actions

void COvMultiChatWnd::OpenMemberChat(int64_t uid) {
  // The application object leaves out the own row and finds the company.
  if (COvUIMain::GetInstance().CreateSession(uid, SESSION_TYPE_TWO_PERSON, -1) != 0)
    LOG(WARNING) << "COvMultiChatWnd: the chat with member " << uid << " did not open";
}

void COvMultiChatWnd::ShowMemberInfo(int64_t uid) {
  (void)COvPerInfoWndManager::GetInstance().ShowPerInfoWnd(uid, 1, -1);
}

int COvMultiChatWnd::OnLookInfo(COvUIEvent& event) {
  const auto* uid = static_cast<const int64_t*>(event.data);
  if (!uid) return -1;
  ShowMemberInfo(*uid);
  return 0;
}

int COvMultiChatWnd::OnSetting(COvUIEvent& event) {
  // The cast checks nothing: this event must carry a std::wstring, while the look-info and remove
  // events carry an int64_t.
  const auto* name = static_cast<const std::wstring*>(event.data);
  if (!name) return -1;
  if (!IsMember()) {
    InfoBox(L"您已不是该会话的成员，无法进行相关设置操作！");
    return 0;
  }
  int result = 0;
  OnUiThread([&] { result = rename_.Open(GetHWND(), GetSessionID(), GetSessionType(), *name); });
  return result;
}

bool COvMultiChatWnd::Ask(const std::wstring& text) {
  // Starts as cancel, so anything short of an explicit OK counts as a no.
  pui::BoxAnswer answer = pui::BoxAnswer::kCancel;
  OnUiThread([&] {
    answer = pui::MessageBox(HasView() ? GetHWND() : 0, text, L"提示", pui::BoxIcon::kQuestion,
                             pui::BoxButtons::kOkCancel);
  });
  return answer == pui::BoxAnswer::kOk;
}

bool COvMultiChatWnd::RemoveMember(int64_t session_id, int64_t uid) {
  COvAPI& api = COvAPI::GetInstance();
  // Stays -1 until the adaptor call is made, so a call that never happened cannot pass for
  // success.
  int result = -1;
  uiadaptor::SessionMemberChgRsp reply;
  const bool called = api.WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
    result = adaptor.ChangeSessionMember(api.GetOwnUid(), static_cast<int>(session_id), kRemoveMembers,
                                         {static_cast<int>(uid)}, reply);
  });
  // A refusal by the server comes as a call that succeeded with its code.
  return called && result == 0 && reply.m_rcode == 0;
}

int64_t COvMultiChatWnd::PaneSessionId() {
  int64_t id = 0;
  OnUiThread([&] {
    view::CSessionWnd* v = SessionView();
    if (v && v->GetChatLayout()) id = v->GetChatLayout()->GetSessionId();
  });
  return id;
}

// Cancelling and a server refusal both return 0, because the event was handled; -1 means it
// carried no user id.
int COvMultiChatWnd::OnRemoveUser(COvUIEvent& event) {
  const auto* uid = static_cast<const int64_t*>(event.data);
  if (!uid) return -1;
  if (!Ask(L"您确定要从本会话中删除该用户?")) return 0;
  // On success the member list follows the server's session update.
  if (!RemoveMember(PaneSessionId(), *uid)) {
    OnUiThread([&] {
      (void)pui::MessageBox(HasView() ? GetHWND() : 0, L"从服务器中删除用户失败!", L"提示", pui::BoxIcon::kQuestion,
                            pui::BoxButtons::kOk);
    });
  }
  return 0;
}

int COvMultiChatWnd::ExitThunk(void* object, int) {
  std::unique_ptr<ExitJob> job(static_cast<ExitJob*>(object));
  job->wnd->ExitSession();
  // Must precede the release of keep, after which wnd may no longer exist.
  job->wnd->exiting_.store(false);
  // The last reference may be this one: the window then goes on the UI thread.
  OnUiThread([&] { job->keep.reset(); });
  return 0;
}

void COvMultiChatWnd::ExitSession() {
  if (IsClosing() || !Ask(L"您确定要退出该多人会话吗?")) return;
  (void)StopTransfers(false);
  // Read after the question, since the window can start closing while the box is open.
  const int64_t id = PaneSessionId();
  if (id == 0) return;  // the view is gone: the window closes already
  if (!RemoveMember(id, COvAPI::GetInstance().GetOwnUid())) {
    LOG(WARNING) << "COvMultiChatWnd: the server refused to let the user leave session " << id;
    OnUiThread([&] {
      (void)pui::MessageBox(HasView() ? GetHWND() : 0, L"退出多人会话失败！", L"提示", pui::BoxIcon::kQuestion,
                            pui::BoxButtons::kOk);
    });
    return;
  }
  // Reached only once the server has agreed; a refusal leaves the session active and the window
  // open. The job's keep holds the window through CloseSession, should that drop the other
  // references.
  COvAPI::GetInstance().SetSessionIsActive(id, SESSION_TYPE_MULTI_PERSON, false);
  (void)COvUIMain::GetInstance().CloseSession(id, SESSION_TYPE_MULTI_PERSON);
}

}  // namespace orv::winclient::ui::ctrl
