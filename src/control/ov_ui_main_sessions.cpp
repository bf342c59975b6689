// COvUIMain's session operations: opening, closing and activating the window
// of a session through the session window registry, turning the picker's
// choice into a session, and changing a session's members.
#include <glog/logging.h>

#include "common/interface_trace.h"
#include "control/ov_session_wnd_manager.h"
#include "control/ov_ui_main.h"
#include "control/session_selection.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "facade/session_records.h"
#include "facade/ui_runable_object.h"
#include "platform/ui/message_box.h"
#include "uiadaptor/ui_adaptor.h"
#include "view/sel_person_wnd.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

// Returns -1 only when the registry makes no window; a refused chat with oneself counts as done
// and returns 0.
int COvUIMain::CreateSession(int64_t session_id, int session_type, int64_t company_id) {
  LOG(INFO) << "COvUIMain::CreateSession() nSessionID=" << session_id << " nSessionType=" << session_type;
  COvAPI& api = COvAPI::GetInstance();
  // Nobody chats with himself.
  if (session_type == SESSION_TYPE_TWO_PERSON && session_id == api.GetOwnUid()) return 0;
  // A company_id of -1 means the caller does not know it, as with ActiveSessionItem and
  // CreateSessionFromSelection; a known company skips the cache lookup.
  if (company_id == -1) company_id = api.ContactCache().GetUserCompanyId(session_id);
  return COvSessionWndManager::GetInstance().CreateSessionWnd(session_id, session_type, company_id) ? 0 : -1;
}

int COvUIMain::CloseSession(int64_t session_id, int session_type) {
  LOG(INFO) << "COvUIMain::CloseSession() nSessionID=" << session_id << " nSessionType=" << session_type;
  COvSessionWndManager::GetInstance().CloseSessionWnd(session_id, session_type);
  return 0;
}

int COvUIMain::ActiveSessionItem(const std::wstring& key) {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::ActiveSessionItem");
  // The key carries both id and type, so no session list is consulted. The four known types share
  // one path; a key of another type opens nothing and tells the user, yet the result is still 0.
  const SessionIdentity identity(key);
  switch (identity.GetType()) {
    case SESSION_TYPE_TWO_PERSON:
    case SESSION_TYPE_MULTI_PERSON:
    case SESSION_TYPE_NOTICE:
    case SESSION_TYPE_NOTICE_FOLLOW_UP:
      (void)CreateSession(identity.GetId(), identity.GetType(), -1);
      break;
    default:
      (void)pui::MessageBox(0, L"未识别的会话类型，请升级到最新版本！", L"提示", pui::BoxIcon::kInformation,
                            pui::BoxButtons::kOk);
      break;
  }
  return 0;
}

// Returns -1 when there is nothing to open and -2 when the facade creates no session. Past that
// point the result is 0 even if the window cannot be made, since CreateSession's result is
// dropped.
int COvUIMain::CreateSessionFromSelection(const view::SelectionRecord& record) {
  COvAPI& api = COvAPI::GetInstance();
  const std::vector<int64_t> members = SelectionMembers(record, api.GetOwnUid());
  if (members.empty()) return -1;
  // The one person chosen is the partner of the chat already open.
  if (members.size() == 1 && members.front() == record.session_id) return -1;

  // In a two-person session the partner's uid serves as the session id: choosing only user 42
  // opens session 42 without asking the facade to create one.
  int64_t target_id = members.front();
  int target_type = SESSION_TYPE_TWO_PERSON;
  if (members.size() > 1) {
    SessionInfoItem created;
    if (!api.CreateSession(members, created)) {
      LOG(WARNING) << "COvUIMain::CreateSessionFromSelection() the session could not be created";
      return -2;
    }
    // Reached only after the new session exists, so a failed creation leaves the old chat open. A
    // chat with several members stays open beside the new one.
    if (record.session_type == SESSION_TYPE_TWO_PERSON) {
      // The one-to-one chat gives way to the new session.
      api.SetSessionIsActive(record.session_id, record.session_type, false);
      (void)CloseSession(record.session_id, record.session_type);
    }
    const SessionIdentity identity(created.key);
    target_id = identity.GetId();
    target_type = identity.GetType();
  }
  (void)CreateSession(target_id, target_type, -1);
  if (members.size() > 1) {
    // CreateSession returns only a status, so the window is looked up again. The lambda borrows
    // this local by reference; the hand-over has to be over before the block ends.
    if (COvSessionWndManager::Controller window =
            COvSessionWndManager::GetInstance().FindSessionWnd(target_id, target_type)) {
      CUIRunableObject handover;
      (void)handover.RunOnUIThread([&window] { window->SetNewSession(true); });
    }
  }
  return 0;
}

int COvUIMain::ChangeSessionMembers(const view::SelectionRecord& record) {
  COvAPI& api = COvAPI::GetInstance();
  const MemberChanges changes = SplitMemberChanges(record);
  const int own = api.GetOwnUid();
  const int session = static_cast<int>(record.session_id);  // the request's 32-bit session id
  // The answers are not examined: the session list's push brings the new members.
  (void)api.WithAdaptor([&](uiadaptor::UIAdaptor& adaptor) {
    // One reply object serves both requests, as nothing reads it. Code 1 adds and 2 removes; an
    // empty list sends no request, so adding user 7 alone sends a single request with code 1.
    uiadaptor::SessionMemberChgRsp reply;
    if (!changes.added.empty()) (void)adaptor.ChangeSessionMember(own, session, 1, changes.added, reply);
    if (!changes.removed.empty()) (void)adaptor.ChangeSessionMember(own, session, 2, changes.removed, reply);
  });
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
