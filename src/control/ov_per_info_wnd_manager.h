// COvPerInfoWndManager: at most one person window per person ("1_<uid>"),
// opened, raised, reloaded for another company and closed here, and
// refreshed when the organisation or head images change.
//
// Showing and closing run on the UI thread, the refreshes on the facade's
// threads, RemoveAll on the logout or quit worker. The lock guards the map
// only: nothing is handed to the UI thread while it is held, so the UI
// thread may take it at any time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "facade/org_records.h"
#include "facade/transfer_records.h"
#include "platform/uithread/window.h"

namespace orv::winclient::ui::ctrl {

class COvPerInfoWnd;

class COvPerInfoWndManager {
 public:
  static COvPerInfoWndManager& GetInstance();

  // Opens the window of the person (company -1: the person's company from
  // the contact cache), or raises the open one, reloading it when the
  // company differs. 1 shown, 0 when no window could be made.
  int ShowPerInfoWnd(int64_t uid, int type, int64_t company_id);
  // The window of (uid, 1) goes: its view at once, the controller once its
  // tasks have ended. Nothing when there is none.
  void ClosePerInfoWnd(int64_t uid);
  // Every window goes, as above.
  void RemoveAll();
  // Open windows of the persons among the nodes reload (each person once). 1.
  int OnOrganizationChange(const OrganizationChange& change);
  // Open windows of the users among the records get their new head image
  // (the last record of a user wins).
  void OnHeadIconsDownloaded(const std::vector<MessageContentInfo>& records);

  bool HasPerInfoWnd(int64_t uid, int type);
  // The window of (uid, type), or 0 (for the tests and openers).
  platform::WindowHandle PerInfoWindow(int64_t uid, int type = 1);
  // The company the window of (uid, type) shows, or -1 without one.
  int64_t CompanyOf(int64_t uid, int type = 1);
  size_t Count();

 private:
  COvPerInfoWndManager() = default;
  static std::wstring Key(int64_t uid, int type);
  // The window under the key; the lock is held.
  COvPerInfoWnd* FindLocked(int64_t uid, int type);
  int ShowOnUiThread(int64_t uid, int type, int64_t company_id);

  std::mutex mu_;
  std::map<std::wstring, COvPerInfoWnd*> windows_;  // guarded by mu_; owned
};

}  // namespace orv::winclient::ui::ctrl
