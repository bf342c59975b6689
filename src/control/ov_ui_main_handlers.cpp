// COvUIMain's handlers of the facade's notifications: each fans one change
// out to the places that show it (the recent-session list, the organisation
// tree, the session windows, the panel and the tray). They run on the
// facade's threads; everything that touches a window marshals onto the UI
// thread inside the callee.
#include <glog/logging.h>

#include "common/interface_trace.h"
#include "control/ov_main_wnd.h"
#include "control/ov_org_tree_manager.h"
#include "control/ov_per_info_wnd_manager.h"
#include "control/ov_session_wnd_manager.h"
#include "control/ov_tray_icon_manager.h"
#include "control/ov_ui_main.h"
#include "control/session_selection.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "view/skin_resource.h"

namespace orv::winclient::ui::ctrl {

// The lambdas hold a bare `this` and are called on the facade's threads, so ClearFacadeHandlers
// has to run before this object or its windows go away.
void COvUIMain::InstallFacadeHandlers() {
  COvAPI& api = COvAPI::GetInstance();
  api.SessionListHandler.Set([this](const std::vector<CRecentSessionItem>& items, int reset) {
    OnSessionList(items, reset);
  });
  api.OrganizationChangeHandler.Set(
      [this](const OrganizationChange& change, int full) { (void)OnOrganizationChange(change, full); });
  api.UserStatusListHandler.Set([this](const std::vector<UserInfoItem>& users) { (void)OnUserStatusList(users); });
  api.OwnStatusHandler.Set([this](int away) { OnOwnStatus(away); });
  api.ConnectionStatusHandler.Set([this](bool offline) { OnConnectionStatus(offline); });
  // The one handler here whose result goes back to the facade: it decides whether the transfer
  // task is registered.
  api.FileTransferRequestHandler.Set([this](const MessageDataItem& item) { return OnFileTransferRequest(item); });
  api.HeadIconHandler.Set([this](const std::vector<MessageContentInfo>& icons) { OnHeadIconsDownloaded(icons); });
  api.ForceLogoutHandler.Set([this](const COvUIEvent& event) { (void)OnForceLogout(event); });
  // The transfer tasks' rows reach the chat windows' lists through the window manager.
  api.FileTransferTaskManager().UiUpdateCallback.Set(
      [](int64_t id, int type, const std::vector<FileTransferListItem>& rows) {
        COvSessionWndManager::GetInstance().UpdateTransferList(id, type, rows);
      });
}

// Each Clear waits for the calls in flight.
void COvUIMain::ClearFacadeHandlers() {
  // The counterpart of InstallFacadeHandlers: a handler added there needs its Clear here too, or
  // it could still be called during the teardown.
  COvAPI& api = COvAPI::GetInstance();
  api.SessionListHandler.Clear();
  api.OrganizationChangeHandler.Clear();
  api.UserStatusListHandler.Clear();
  api.OwnStatusHandler.Clear();
  api.ConnectionStatusHandler.Clear();
  api.FileTransferRequestHandler.Clear();
  api.HeadIconHandler.Clear();
  api.ForceLogoutHandler.Clear();
  api.FileTransferTaskManager().UiUpdateCallback.Clear();
}

// A non-zero `reset` makes `items` the whole list, so the old entries go first; with 0 they are
// merged into what is there.
void COvUIMain::OnSessionList(const std::vector<CRecentSessionItem>& items, int reset) {
  CRecentSessionList& list = CRecentSessionList::GetInstance();
  if (reset) list.Clear();
  std::vector<CRecentSessionItem> merged = items;
  (void)list.MergeSessions(merged);
  // Runs after the merge, because it reads the unread state from the list and not from `items`.
  PostSessionListHandler();
}

// Derives the tray's state afresh from the recent-session list on each call, so it needs no memory
// of the previous one and may be called repeatedly.
void COvUIMain::PostSessionListHandler() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::PostSessionListHandler");
  COvTrayIconManager& tray = COvTrayIconManager::GetInstance();
  std::wstring key;
  // With nothing unread, the empty style and the 0 take back what an earlier call set at the end
  // of this method.
  if (!CRecentSessionList::GetInstance().GetLastUnReadSession(key, false)) {
    tray.SetTrayIconStyle(std::wstring());
    tray.FlashTrayIcon(0);
    return;
  }
  const SessionIdentity identity(key);
  LOG(INFO) << "GetLastUnReadSession() nSessionID=" << identity.GetId() << " nSessionType=" << identity.GetType();
  COvAPI& api = COvAPI::GetInstance();
  // Stays empty for a session type that is neither two-person nor multi-person; the tray is still
  // told to flash then.
  std::wstring icon;
  if (identity.GetType() == SESSION_TYPE_TWO_PERSON) {
    int status = 0, device = 0;
    (void)api.GetUserStatus(identity.GetId(), status, device, 3);  // fetched now, shown by its own notification
    HeadIconPaths paths;
    // A person whose icon paths are not in the contact cache is shown with the default person
    // icon.
    if (api.ContactCache().GetHeadIconPaths(identity.GetId(), &paths)) {
      (void)api.CheckHeadIconFiles(paths);
      icon = paths.icon;
    } else {
      icon = api.GetPath(COvAPI::PATH_DEFAULT_PERSON_ICON);
    }
  } else if (identity.GetType() == SESSION_TYPE_MULTI_PERSON) {
    icon = api.GetPath(COvAPI::PATH_DEFAULT_GROUP_ICON);
  }
  tray.SetTrayIconStyle(icon);
  tray.FlashTrayIcon(500);
}

// Hands the change first to the tree and then to the lists and windows that show the same persons.
// A non-zero `full` means the change replaces the tree, so the old one is cleared beforehand.
int COvUIMain::OnOrganizationChange(const OrganizationChange& change, int full) {
  COvOrgTreeManager& tree = COvOrgTreeManager::GetInstance();
  if (full) tree.Clear();
  // ApplyChange gets this copy, and the steps below use the same copy afterwards, so the tree's
  // step has to stay first.
  OrganizationChange applied = change;
  (void)tree.ApplyChange(applied);
  CRecentSessionList::GetInstance().UpdateFromOrganization(applied.nodes);
  COvSessionWndManager::GetInstance().RefreshUsersByOrganization(applied.nodes);
  (void)COvPerInfoWndManager::GetInstance().OnOrganizationChange(applied);
  // The panel's result is the method's result; without a main window it is 0.
  return main_wnd_ ? main_wnd_->OnOrganizationChange(applied.nodes) : 0;
}

int COvUIMain::OnUserStatusList(const std::vector<UserInfoItem>& users) {
  CRecentSessionList::GetInstance().UpdateUserStatus(users);
  (void)COvOrgTreeManager::GetInstance().UpdateUserStatus(users);
  COvSessionWndManager::GetInstance().UpdateUserStatus(users);
  return 0;
}

void COvUIMain::OnHeadIconsDownloaded(const std::vector<MessageContentInfo>& icons) {
  // Only the lists of the head-image check.
  if (icons.empty() || icons.front().content_kind != CONTENT_HEAD_ICON) return;
  // The main window may not exist, while the managers below are singletons and need no such check.
  if (main_wnd_) (void)main_wnd_->OnHeadIconsDownloaded(icons);
  CRecentSessionList::GetInstance().UpdateHeadIcons(icons);
  (void)COvOrgTreeManager::GetInstance().UpdateHeadIcons(icons);
  COvSessionWndManager::GetInstance().RefreshUsersByHeadIcons(icons);
  COvPerInfoWndManager::GetInstance().OnHeadIconsDownloaded(icons);
}

// Returns 1 only for the direct route, after asking for the session's window, so that the window's
// transfer list can exist before the task's rows arrive. The company -1 lets CreateSession take
// the user's company from the cache.
int COvUIMain::OnFileTransferRequest(const MessageDataItem& item) {
  // A direct offer needs its session's window; a cloud-route one is fetched
  // from the store without one.
  if (item.way != FILE_WAY_DIRECT) return 0;
  (void)CreateSession(item.content.id, item.content.session_type, -1);
  return 1;
}

void COvUIMain::OnOwnStatus(int away) {
  // While offline the offline icon stays.
  if (COvAPI::GetInstance().GetOfflineFlag() != 0) return;
  // Only the value 1 counts as away: 1 gives icon 3, while 0 or any other value gives icon 1
  // (online).
  SetOwnStatusIcon(away == 1 ? 3 : 1);
}

// Sets two separate icons: the tray's by resource id and the panel's by status kind. The ids are
// those the launcher stored under these names with SetResource.
void COvUIMain::OnConnectionStatus(bool disconnected) {
  COvTrayIconManager& tray = COvTrayIconManager::GetInstance();
  if (disconnected) {
    tray.SetTrayIconStyle(static_cast<int>(GetResourceId(L"logo_grey")));
    SetOwnStatusIcon(2);
    return;
  }
  // A connection can return before anyone has signed in; the tray then keeps its present icon and
  // does not turn to the coloured one.
  if (main_wnd_ && main_wnd_->IsSignedIn()) tray.SetTrayIconStyle(static_cast<int>(GetResourceId(L"logo_color")));
  // OnOwnStatus drops changes that arrive while offline, so the away flag is read again here. A
  // user who went away during the break gets 3, otherwise 1.
  SetOwnStatusIcon(COvAPI::GetInstance().GetOwnAwayFlag() != 0 ? 3 : 1);
}

// Gives the panel the image and tooltip for a kind, then the kind itself. Without a main window
// nothing is set, and the status is not kept for later.
void COvUIMain::SetOwnStatusIcon(int kind) {
  const OwnStatusIcon icon = OwnStatusIconOf(kind, platform::Utf8ToWide(view::SkinPath("")));
  if (!main_wnd_) return;
  main_wnd_->SetUserStatus(icon.image, icon.tooltip);
  // Only the three known kinds are passed on as a number. A kind such as 0 changes the image and
  // tooltip alone, and the panel's stored kind is not told of it.
  if (kind >= 1 && kind <= 3) main_wnd_->SetUserStatus(kind);
}

// Events with other names are ignored. A repeated "quit_login" does no harm, since StartLogout
// drops a request while a logout is running.
int COvUIMain::OnForceLogout(const COvUIEvent& event) {
  if (event.name == L"quit_login") StartLogout(true);
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
