// COvSessionWndManager: the open chat windows of the client, one controller
// per session key ("type_id", SessionIdentity), and the one door through which
// the application object and the facade reach them.
//
// Window work runs on the UI thread (handed over and waited for when called
// elsewhere). The lock guards only the map: an operation copies the entries
// it needs under it and calls the windows after releasing it, so a window may
// call back into the registry, and a facade thread handing over while the UI
// thread runs a nested loop inside a window never meets a held lock.
//
// Controllers are shared: FindSessionWnd gives a reference that keeps its
// controller alive. A closed controller leaves the map at once and the
// registry drops its own reference after the UI thread's current message, so
// no controller is freed under a handler of its own or a call into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "control/session_wnd_controller.h"
#include "control/session_wnd_factory.h"
#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "facade/session_wnd_manager.h"
#include "facade/transfer_records.h"

class SessionDataStore;

namespace orv::winclient::ui::ctrl {

class COvSessionWndManager : public ISessionWndManager {
 public:
  using Controller = std::shared_ptr<ISessionWndController>;

  // Windows made by `factory` (the process-wide one when null).
  explicit COvSessionWndManager(SessionWndFactory* factory = nullptr);
  // Drops the registry's references; closes no window (RemoveAll does).
  ~COvSessionWndManager() override;
  COvSessionWndManager(const COvSessionWndManager&) = delete;
  COvSessionWndManager& operator=(const COvSessionWndManager&) = delete;

  // The process-wide registry (made on first use, never destroyed: facade
  // threads may reach it until the process ends).
  static COvSessionWndManager& GetInstance();

  // The sessions' data (not owned); until set, windows cannot open and no
  // session data is touched.
  void SetSessionDataStore(SessionDataStore* store);
  SessionDataStore* GetSessionDataStore() const;

  // ---- any thread, on the caller's thread
  bool HasSessionWnd(int64_t session_id, int session_type) override;
  // The session's controller, or null. The reference keeps it alive.
  Controller FindSessionWnd(int64_t session_id, int session_type);
  // The number of open windows.
  size_t GetCount() const;

  // ---- any thread, the work on the UI thread
  // Shows the session's window, opening it first when there is none (its
  // session data emptied). False when the window could not be made.
  bool CreateSessionWnd(int64_t session_id, int session_type, int64_t company_id);
  // Closes and forgets the session's window; empties its session data.
  void CloseSessionWnd(int64_t session_id, int session_type);
  // Closes and forgets every window (log-out, quit).
  void RemoveAll();

  // Routed to the session's open window, then recorded in its session data
  // when the store holds it; nothing without an open window.
  void AddMessages(int64_t session_id, int session_type, const std::vector<CSessionMessage>& messages,
                   bool history) override;
  void AddMessages(int64_t session_id, int session_type, std::vector<CSessionMessage>&& messages,
                   bool history) override;
  void UpdateMessageState(int64_t session_id, int session_type, const std::wstring& local_id,
                          int state) override;
  void ModifyCardInfo(int64_t session_id, int session_type, const CSessionMessage& message) override;
  void RemoveMessage(int64_t session_id, int session_type, const std::wstring& local_id) override;
  void UpdateImage(int64_t session_id, int session_type, const ImageUpdateItem& image) override;
  // Only while the window has its view.
  void UpdateTransferList(int64_t session_id, int session_type,
                          const std::vector<FileTransferListItem>& rows) override;
  void HideHistoryButton(int64_t session_id, int session_type) override;
  void RestartWndInit(int64_t session_id, int session_type) override;

  // Status batch: each one-to-one window gets the first record of its peer.
  void UpdateUserStatus(const std::vector<UserInfoItem>& users);
  // The windows of the users named: a one-to-one window with one of them
  // reloads its peer (cache), a multi-person window with one of them among
  // its members reloads its members once (local store).
  void RefreshUsersByHeadIcons(const std::vector<MessageContentInfo>& icons);
  void RefreshUsersByOrganization(const std::vector<OrgNodeItem>& nodes);

 private:
  struct Entry {
    int64_t session_id = 0;
    int session_type = 0;
    Controller controller;
  };

  // Runs `work` on the UI thread; false (logged under `what`) when no UI
  // thread took it.
  static bool OnUiThread(const char* what, const std::function<void()>& work);
  // The entries, copied under the lock.
  std::vector<Entry> Snapshot() const;
  // Whether the entry's controller is still the session's open window.
  bool StillOpen(const Entry& entry);
  // Takes the session's entry out of the map; false when absent.
  bool Take(int64_t session_id, int session_type, Entry& entry);
  // The UI thread's part of closing a window that left the map.
  void CloseEntry(Entry& entry, bool hide_first);
  // Empties the session's data when the store holds it.
  void ResetSessionData(int64_t session_id, int session_type);
  bool CreateOnUiThread(int64_t session_id, int session_type, int64_t company_id);
  void RefreshUsers(const std::set<int64_t>& uids);

  SessionWndFactory* const factory_;
  std::atomic<SessionDataStore*> store_{nullptr};
  mutable std::mutex mu_;  // a leaf: no call is made while it is held
  std::map<std::wstring, Entry> windows_;  // by key text; guarded by mu_
};

}  // namespace orv::winclient::ui::ctrl
