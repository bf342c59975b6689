// CRecentSessionList: the rows of the main window's list of recent sessions,
// newest first, with the unread counts the tray, the message preview and the
// main window read. One process-wide list; the facade's constructor makes it
// first, so it outlives the facade.
//
// Threads: any thread (the UI thread and the facade's workers). The items
// sit under the items lock; the listeners under their own lock, which is
// held only to copy or change the list: listeners are called without either
// lock, on the caller's thread, with lists the caller owns. A listener that
// hands its work to the UI thread and waits may therefore run while the UI
// thread adds a listener. RemoveAllListeners returns only once the calls in
// flight of the removed listeners have returned (a call from inside one of
// them waits for the others only), and none of them is called afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "facade/callback_slot.h"
#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "facade/session_records.h"
#include "facade/transfer_records.h"

class COvAPI;

class CRecentSessionList {
 public:
  // Flag of a listener call: the listed items changed, or the list was cleared.
  enum { kItemsChanged = 0, kListCleared = 1 };
  using Listener = std::function<void(const std::vector<CRecentSessionItem>&, int)>;

  static CRecentSessionList& GetInstance();

  // A list of its own (tests, benchmarks) over `facade` (the process's
  // facade when null), which must outlive it.
  explicit CRecentSessionList(COvAPI* facade = nullptr) : facade_(facade) {}
  CRecentSessionList(const CRecentSessionList&) = delete;
  CRecentSessionList& operator=(const CRecentSessionList&) = delete;

  // Registers owner's member function; a pair already present is not added again.
  template <class T>
  void AddListener(T* owner, void (T::*method)(const std::vector<CRecentSessionItem>&, int)) {
    std::string identity(typeid(T).name());
    const size_t at = identity.size();
    identity.resize(at + sizeof method);
    std::memcpy(&identity[at], &method, sizeof method);
    AddListenerEntry(owner, std::move(identity),
                     [owner, method](const std::vector<CRecentSessionItem>& items, int flag) {
                       (owner->*method)(items, flag);
                     });
  }
  // Blocks until the calls in flight of the removed listeners returned.
  void RemoveAllListeners();

  // Merges the incoming items by key (state 3 removes; a newer or equally new
  // copy replaces; an older one is dropped from `items`), sorts newest first
  // (a stable sort) and tells the listeners the remaining items. The unread
  // total of the items merged.
  int MergeSessions(std::vector<CRecentSessionItem>& items);
  // The two-person rows of these users take their status look.
  void UpdateUserStatus(const std::vector<UserInfoItem>& users);
  // Rows whose person (or one of a group's first four members) has a new
  // head image take it. Blocks on disk I/O (the head-icon check).
  void UpdateHeadIcons(const std::vector<MessageContentInfo>& downloads);
  void UpdateFromOrganization(const std::vector<OrgNodeItem>& nodes);
  void Clear();

  // The key of the first row with unread messages; `clear` zeroes its count.
  bool GetLastUnReadSession(std::wstring& key, bool clear);
  // Empties `out`, then takes every row with unread messages (zeroing their
  // counts, telling no listener); true when `out` is not empty.
  bool TakeUnreadSessions(std::vector<UnreadSessionItem>& out);
  std::vector<CRecentSessionItem> GetSnapshot() const;
  int GetUnreadCount(int64_t session_id, int session_type) const;
  bool HasUnread() const;
  // The unread total the last merge returned.
  int GetLastUnreadTotal() const;

 private:
  struct ListenerEntry {
    const void* owner = nullptr;
    std::string identity;  // the member function's type and bytes
    CallbackSlot<void(const std::vector<CRecentSessionItem>&, int)> slot;
  };

  COvAPI& Facade() const;
  void AddListenerEntry(const void* owner, std::string identity, Listener listener);
  void Notify(const std::vector<CRecentSessionItem>& items, int flag) const;
  // Sets the mapped small head-icon paths on the rows (ascending uid order).
  void ApplyHeadIcons(const std::map<int64_t, std::wstring>& paths);

  COvAPI* const facade_;

  mutable std::mutex items_mu_;
  std::vector<CRecentSessionItem> items_;  // guarded by items_mu_; newest first
  int last_unread_total_ = 0;             // guarded by items_mu_

  mutable std::mutex listeners_mu_;
  std::vector<std::shared_ptr<ListenerEntry>> listeners_;  // guarded by listeners_mu_
};
