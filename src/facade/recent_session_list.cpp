/*
 * Keeps the rows of recent sessions, newest first after each merge, and tells listeners which rows
 * changed. MergeSessions brings in new, changed and removed sessions, while the status and icon
 * updates alter rows already there. Each of them changes the rows under items_mu_, collects
 * copies, and calls Notify after releasing the lock, so a listener can read the list again without
 * a deadlock. Listeners have a lock of their own, which is not held during their calls either.
 */
#include "facade/recent_session_list.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"

namespace {

// The first members of a group whose head images its row shows.
constexpr int kGroupIconMembers = 4;

// Accepts 1 to 18 decimal digits and nothing else. The largest such number, 18 nines, is below the
// int64_t limit of about 9.22e18, so the sum cannot overflow. "007" gives 7, "-5" is refused, and
// a refusal leaves *uid untouched.
bool ParseUid(const std::wstring& text, int64_t* uid) {
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  *uid = value;
  return true;
}

// Strictly newer, as a sort needs: rows of equal time count as equivalent and the stable sort
// keeps their order.
bool NewerFirst(const CRecentSessionItem& a, const CRecentSessionItem& b) { return a.time > b.time; }

}  // namespace

CRecentSessionList& CRecentSessionList::GetInstance() {
  static CRecentSessionList list;
  return list;
}

COvAPI& CRecentSessionList::Facade() const { return facade_ != nullptr ? *facade_ : COvAPI::GetInstance(); }

// One owner can hold several listeners under different identities. A repeated pair of owner and
// identity keeps the first listener, and the new one is dropped.
void CRecentSessionList::AddListenerEntry(const void* owner, std::string identity, Listener listener) {
  std::lock_guard<std::mutex> lock(listeners_mu_);
  for (const auto& entry : listeners_)
    if (entry->owner == owner && entry->identity == identity) return;
  auto entry = std::make_shared<ListenerEntry>();
  entry->owner = owner;
  entry->identity = std::move(identity);
  entry->slot.Set(std::move(listener));  // nobody calls it yet: returns at once
  listeners_.push_back(std::move(entry));
}

void CRecentSessionList::RemoveAllListeners() {
  std::vector<std::shared_ptr<ListenerEntry>> removed;
  {
    std::lock_guard<std::mutex> lock(listeners_mu_);
    removed.swap(listeners_);
  }
  // Without the lock: each clear waits for that listener's calls in flight.
  for (const auto& entry : removed) entry->slot.Clear();
}

void CRecentSessionList::Notify(const std::vector<CRecentSessionItem>& items, int flag) const {
  // The copy shares ownership of the entries, so they stay alive even if RemoveAllListeners
  // empties the list during the calls.
  std::vector<std::shared_ptr<ListenerEntry>> listeners;
  {
    std::lock_guard<std::mutex> lock(listeners_mu_);
    listeners = listeners_;
  }
  for (const auto& entry : listeners) (void)entry->slot.Call(items, flag);
}

// Merges a batch into the rows and also cuts `items` down to the entries that were not dropped as
// older, which is what the listeners get. The result is the unread sum of those entries, not of
// the whole list: a new row with 3 unread and an outdated one with 2 give 3, and `items` keeps one
// entry.
int CRecentSessionList::MergeSessions(std::vector<CRecentSessionItem>& items) {
  int total = 0;
  {
    std::lock_guard<std::mutex> lock(items_mu_);
    // Rows by key for this merge. The views point into the rows' keys: no
    // row moves before the sort (the room for every append is reserved), and
    // a replaced row's entry is taken out before its key is assigned.
    items_.reserve(items_.size() + items.size());
    std::unordered_map<std::wstring_view, size_t> index;
    index.reserve(items_.size() + items.size());
    for (size_t i = 0; i < items_.size(); ++i) index.emplace(items_[i].key, i);
    // Runs parallel to items_, one flag per row. Rows are only marked during the merge, because
    // erasing one would shift the positions held in the index.
    std::vector<bool> removed(items_.size(), false);
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      CRecentSessionItem& p = items[i];
      auto found = index.find(p.key);
      if (found != index.end()) {
        const size_t at = found->second;
        // An equal time is not older, so it replaces the row. A removal applies whatever its time
        // is.
        if (p.state != RECENT_SESSION_REMOVE && p.time < items_[at].time) continue;  // older: dropped, not counted
        index.erase(found);
        if (p.state == RECENT_SESSION_REMOVE) {
          // The key has left the index, so a later entry of the same batch with this key is
          // appended as a new row.
          removed[at] = true;
        } else {
          items_[at] = p;
          index.emplace(items_[at].key, at);
        }
      } else if (p.state != RECENT_SESSION_REMOVE) {
        items_.push_back(p);
        removed.push_back(false);
        index.emplace(items_.back().key, items_.size() - 1);
      }
      // Reached also by a removal whose key has no row: it changes no row but stays in the batch
      // and its unread count is added.
      total += p.unread;
      // Closes the gaps left by dropped entries: if entry 0 is dropped, entry 1 moves to place 0.
      // The test avoids moving an entry onto itself.
      if (kept != i) items[kept] = std::move(p);
      ++kept;
    }
    items.resize(kept);
    size_t out = 0;
    // Squeezes out the marked rows in one pass and keeps the order of the others. From here on
    // rows move, so the index must not be used any more.
    for (size_t r = 0; r < items_.size(); ++r) {
      if (removed[r]) continue;
      if (out != r) items_[out] = std::move(items_[r]);
      ++out;
    }
    items_.resize(out);
    std::stable_sort(items_.begin(), items_.end(), NewerFirst);
    last_unread_total_ = total;
  }
  Notify(items, kItemsChanged);
  return total;
}

// Rewrites the first icon and the status overlay of the two-person rows whose person is in
// `users`. Each matched row is reported, even if its new values equal the old ones.
void CRecentSessionList::UpdateUserStatus(const std::vector<UserInfoItem>& users) {
  if (users.empty()) return;
  COvAPI& facade = Facade();
  std::vector<CRecentSessionItem> changed;
  {
    std::lock_guard<std::mutex> lock(items_mu_);
    for (CRecentSessionItem& item : items_) {
      const SessionIdentity identity(item.key);
      if (identity.GetType() != SESSION_TYPE_TWO_PERSON) continue;
      auto user = std::find_if(users.begin(), users.end(),
                               [&](const UserInfoItem& u) { return u.uid == identity.GetId(); });
      if (user == users.end()) continue;
      // GetStatusIconAttr is given icons[0], so that place must exist.
      if (item.icons.empty()) item.icons.emplace_back();
      facade.GetStatusIconAttr(user->head_icon.small, user->status, user->device, item.icons[0], item.status_overlay);
      changed.push_back(item);
    }
  }
  if (!changed.empty()) Notify(changed, kItemsChanged);
}

// Takes the small icon's path from the contact cache when it knows the sender, else the downloaded
// file's own path. With several downloads of one sender the last one counts.
void CRecentSessionList::UpdateHeadIcons(const std::vector<MessageContentInfo>& downloads) {
  COvAPI& facade = Facade();
  std::map<int64_t, std::wstring> paths;
  for (const MessageContentInfo& download : downloads) {
    UserInfoItem user;
    const int64_t company = facade.ContactCache().GetUserCompanyId(download.sender_uid);
    if (facade.ContactCache().GetUserInfo(download.sender_uid, company, &user)) {
      facade.CheckHeadIconFiles(user.head_icon);
      paths[download.sender_uid] = user.head_icon.small;
    } else {
      paths[download.sender_uid] = download.local_path;
    }
  }
  ApplyHeadIcons(paths);
}

void CRecentSessionList::UpdateFromOrganization(const std::vector<OrgNodeItem>& nodes) {
  COvAPI& facade = Facade();
  std::map<int64_t, std::wstring> paths;
  for (const OrgNodeItem& node : nodes) {
    if (node.type != ORG_NODE_PERSON) continue;
    int64_t uid = 0;
    // Node ids are texts; a person node whose id is no plain number is skipped, as is one without
    // icon paths in the cache.
    if (!ParseUid(node.id, &uid)) continue;
    HeadIconPaths icon;
    if (!facade.ContactCache().GetHeadIconPaths(uid, &icon)) continue;
    facade.CheckHeadIconFiles(icon);
    paths[uid] = icon.small;
  }
  ApplyHeadIcons(paths);
}

// Puts the new paths into the rows: the first icon of a two-person row, or one member's place in a
// group row. Rows without a matching person stay as they are and are not reported.
void CRecentSessionList::ApplyHeadIcons(const std::map<int64_t, std::wstring>& paths) {
  if (paths.empty()) return;
  SessionDataStore* store = Facade().GetSessionDataStore();
  std::vector<CRecentSessionItem> changed;
  {
    std::lock_guard<std::mutex> lock(items_mu_);
    for (CRecentSessionItem& item : items_) {
      const SessionIdentity identity(item.key);
      if (identity.GetType() == SESSION_TYPE_TWO_PERSON) {
        auto found = paths.find(identity.GetId());
        if (found == paths.end()) continue;
        if (item.icons.empty())
          item.icons.push_back(found->second);
        else
          item.icons[0] = found->second;
        changed.push_back(item);
      } else if (identity.GetType() == SESSION_TYPE_MULTI_PERSON && store != nullptr) {
        std::shared_ptr<CSessionData> data;
        // The members are known only from the session data, so a group without it keeps its icons.
        if (!store->Find(identity.GetId(), identity.GetType(), data)) continue;
        // The map runs in ascending uid order, so with several matching members the lowest uid is
        // the one applied.
        for (const auto& [uid, path] : paths) {
          // Positions count from 1 and 0 means not found: position 3 changes icons[2]. A position
          // beyond the icons the row has changes nothing, and the search still ends.
          const int position = data->FindMemberIndex(uid, kGroupIconMembers);
          if (position == 0) continue;
          // Only the first member found: one icon per call at most.
          if (static_cast<size_t>(position) <= item.icons.size()) {
            item.icons[static_cast<size_t>(position) - 1] = path;
            changed.push_back(item);
          }
          break;
        }
      }
    }
  }
  if (!changed.empty()) Notify(changed, kItemsChanged);
}

void CRecentSessionList::Clear() {
  {
    std::lock_guard<std::mutex> lock(items_mu_);
    items_.clear();
  }
  // Listeners recognise the clearing by the flag, as the item list is empty.
  Notify(std::vector<CRecentSessionItem>(), kListCleared);
}

// Gives the first unread row in list order, which is the newest after a merge. Without one, `key`
// keeps its value. Clearing the count sends no notification.
bool CRecentSessionList::GetLastUnReadSession(std::wstring& key, bool clear) {
  std::lock_guard<std::mutex> lock(items_mu_);
  for (CRecentSessionItem& item : items_) {
    if (item.unread <= 0) continue;
    key = item.key;
    if (clear) item.unread = 0;
    return true;
  }
  return false;
}

// Collects and zeroes the counts under one lock, so two callers cannot both take the same unread
// session. A second call finds nothing until new unread counts are merged.
bool CRecentSessionList::TakeUnreadSessions(std::vector<UnreadSessionItem>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(items_mu_);
  for (CRecentSessionItem& item : items_) {
    if (item.unread <= 0) continue;
    UnreadSessionItem request;
    request.key = item.key;
    out.push_back(std::move(request));
    item.unread = 0;
  }
  return !out.empty();
}

std::vector<CRecentSessionItem> CRecentSessionList::GetSnapshot() const {
  std::lock_guard<std::mutex> lock(items_mu_);
  return items_;
}

// A session that is not in the list counts as 0 unread.
int CRecentSessionList::GetUnreadCount(int64_t session_id, int session_type) const {
  const std::wstring key = SessionIdentity::MakeText(session_id, session_type);
  std::lock_guard<std::mutex> lock(items_mu_);
  for (const CRecentSessionItem& item : items_)
    if (item.key == key) return item.unread;
  return 0;
}

bool CRecentSessionList::HasUnread() const {
  std::lock_guard<std::mutex> lock(items_mu_);
  return std::any_of(items_.begin(), items_.end(), [](const CRecentSessionItem& i) { return i.unread > 0; });
}

// The sum stored by the latest MergeSessions; counts zeroed since then do not lower it.
int CRecentSessionList::GetLastUnreadTotal() const {
  std::lock_guard<std::mutex> lock(items_mu_);
  return last_unread_total_;
}
