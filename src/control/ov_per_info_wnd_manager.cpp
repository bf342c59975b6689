/*
 * Keeps person windows in a locked map keyed by type and user, and takes each through opening,
 * reloading and letting go. Showing resolves the company, moves to the UI thread, then raises the
 * window found or builds, registers and loads a new one. Closing takes the entry out under the
 * lock and disposes of the window after unlocking. Organisation and head image notices look
 * windows up under the same lock and start tasks on them instead of touching their views.
 */
#include "control/ov_per_info_wnd_manager.h"

#include <glog/logging.h>

#include <cwchar>
#include <memory>
#include <set>

#include "common/interface_trace.h"
#include "control/ov_per_info_wnd.h"
#include "control/ui_thread_call.h"
#include "facade/ov_api.h"
#include "platform/ui/message_box.h"

namespace orv::winclient::ui::ctrl {

namespace pui = platform::ui;

COvPerInfoWndManager& COvPerInfoWndManager::GetInstance() {
  static COvPerInfoWndManager* manager = new COvPerInfoWndManager();  // lives as long as the process
  return *manager;
}

// The type comes first: Key(42, 1) gives "1_42", so one person can have a separate window for
// another type.
std::wstring COvPerInfoWndManager::Key(int64_t uid, int type) {
  return std::to_wstring(type) + L"_" + std::to_wstring(uid);
}

// The caller keeps mu_ while it uses the result: once unlocked, another thread can erase the entry
// and dispose of the window.
COvPerInfoWnd* COvPerInfoWndManager::FindLocked(int64_t uid, int type) {
  auto it = windows_.find(Key(uid, type));
  return it == windows_.end() ? nullptr : it->second;
}

int COvPerInfoWndManager::ShowPerInfoWnd(int64_t uid, int type, int64_t company_id) {
  if (company_id == -1) company_id = COvAPI::GetInstance().ContactCache().GetUserCompanyId(uid);
  int result = 0;
  // The lambda works on this frame by reference, so the call must not return before the lambda has
  // run.
  RunOnUiThread([&] { result = ShowOnUiThread(uid, type, company_id); });
  return result;
}

int COvPerInfoWndManager::ShowOnUiThread(int64_t uid, int type, int64_t company_id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (COvPerInfoWnd* wnd = FindLocked(uid, type)) {
    if (wnd->GetCompanyId() != company_id) {
      wnd->SetCompanyId(company_id);
      wnd->StartInit(true);
    }
    wnd->ShowView(true);
    return 1;
  }
  auto made = std::make_unique<COvPerInfoWnd>();
  if (!made->Create()) {
    LOG(ERROR) << "COvPerInfoWndManager: the person window of " << uid << " could not be made";
    (void)pui::MessageBox(0, L"COvPerInfoWndManager pOvPerInfoWnd = new COvPerInfoWnd Failed!", L"Error",
                          pui::BoxIcon::kError, pui::BoxButtons::kOk);
    return 0;
  }
  // Until here the unique_ptr frees a window that could not be created; from now on the map owns
  // it.
  COvPerInfoWnd* wnd = made.release();
  windows_[Key(uid, type)] = wnd;
  wnd->SetUserId(uid);
  wnd->SetCompanyId(company_id);
  wnd->StartInit(true);
  wnd->CenterWindow();
  wnd->ShowView(true);
  return 1;
}

void COvPerInfoWndManager::ClosePerInfoWnd(int64_t uid) {
  COvPerInfoWnd* wnd = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(Key(uid, 1));
    if (it == windows_.end()) return;
    wnd = it->second;
    // Erased before Dispose, so a second close finds no entry and the window is let go once.
    windows_.erase(it);
  }
  COvPerInfoWnd::Dispose(wnd);
}

void COvPerInfoWndManager::RemoveAll() {
  CInterfaceTrace trace("COvPerInfoWndManager::RemoveAll");
  std::map<std::wstring, COvPerInfoWnd*> windows;
  {
    std::lock_guard<std::mutex> lock(mu_);
    windows.swap(windows_);
  }
  for (auto& entry : windows) COvPerInfoWnd::Dispose(entry.second);
}

int COvPerInfoWndManager::OnOrganizationChange(const OrganizationChange& change) {
  std::set<int64_t> persons;
  // Ids are read as decimal; text without leading digits becomes 0.
  for (const OrgNodeItem& node : change.nodes)
    if (node.type == ORG_NODE_PERSON) persons.insert(std::wcstoll(node.id.c_str(), nullptr, 10));
  std::lock_guard<std::mutex> lock(mu_);
  for (int64_t uid : persons)
    if (COvPerInfoWnd* wnd = FindLocked(uid, 1)) wnd->StartInit(true);
  return 1;
}

void COvPerInfoWndManager::OnHeadIconsDownloaded(const std::vector<MessageContentInfo>& records) {
  COvAPI& api = COvAPI::GetInstance();
  std::map<int64_t, std::wstring> images;
  for (const MessageContentInfo& record : records) {
    HeadIconPaths paths;
    // A user in the contact cache gets the cache's large image, another one the record's local
    // path.
    if (api.ContactCache().GetHeadIconPaths(record.sender_uid, &paths)) {
      (void)api.CheckHeadIconFiles(paths);
      images[record.sender_uid] = paths.large;
    } else {
      images[record.sender_uid] = record.local_path;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Each task takes its own copy of the path, as images ends with this function; wnd stays valid
  // because a window is freed only after its tasks end.
  for (const auto& image : images) {
    COvPerInfoWnd* wnd = FindLocked(image.first, 1);
    if (!wnd) continue;
    // As a task: the view is reached through the UI thread, never under the lock.
    (void)wnd->StartTask("head image", [wnd, path = image.second] { wnd->SetHeadImage(path); });
  }
}

bool COvPerInfoWndManager::HasPerInfoWnd(int64_t uid, int type) {
  std::lock_guard<std::mutex> lock(mu_);
  return FindLocked(uid, type) != nullptr;
}

platform::WindowHandle COvPerInfoWndManager::PerInfoWindow(int64_t uid, int type) {
  std::lock_guard<std::mutex> lock(mu_);
  COvPerInfoWnd* wnd = FindLocked(uid, type);
  return wnd ? wnd->GetHWND() : 0;
}

int64_t COvPerInfoWndManager::CompanyOf(int64_t uid, int type) {
  std::lock_guard<std::mutex> lock(mu_);
  COvPerInfoWnd* wnd = FindLocked(uid, type);
  return wnd ? wnd->GetCompanyId() : -1;
}

size_t COvPerInfoWndManager::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return windows_.size();
}

}  // namespace orv::winclient::ui::ctrl
