// The organisation cache: companies, departments and company users of the
// signed-in user's companies, loaded from the store, merged with the server's
// changes by update time, and built into the node tree the UI shows.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "records/notifications.h"
#include "store/database_util.h"

namespace bussiness {
namespace {

// Update times are the server's values, compared as unsigned 64-bit.
bool NotLater(int64_t cached, int64_t incoming) {
  // Equal times count as not later, so a record with the same time is merged again. As unsigned, a
  // cached -1 is the largest value and gives way only to another -1.
  return static_cast<uint64_t>(cached) <= static_cast<uint64_t>(incoming);
}

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// One change of the signed-in account's company list found by a merge.
struct CacheRoutines::LogonCompanyChange {
  uiadaptor::CompanyData company;
  bool new_to_user = false;  // the merge inserted the company (result 4)
};

// ---- loading from the store ----

bool CacheRoutines::GetOrganizationByCidList(const std::vector<int>& cids,
                                             std::vector<uiadaptor::CompanyOrganization>& out) {
  // Keeps a load from running between a merge's cache change and its store write, which would put
  // the old rows back into the caches.
  std::lock_guard<std::mutex> merge(m_organization_merge_mutex);
  return LoadOrganizationFromStore(cids, out);
}

// The caller must hold m_organization_merge_mutex and must not hold m_user_mutex, which is taken
// here. A successful load replaces the caches, so they then hold only the companies of cids that
// could be read.
bool CacheRoutines::LoadOrganizationFromStore(const std::vector<int>& cids,
                                              std::vector<uiadaptor::CompanyOrganization>& out) {
  static const char* kFun = "bussiness::CacheRoutines::GetOrganizationByCidList";
  if (!m_sptr_database_util) return false;
  std::vector<uiadaptor::CompanyUserData> users;
  if (!m_sptr_database_util->GetCompanyUserCache(&users)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : read company users failed", kFun);
    return false;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : company users = %u", kFun, static_cast<unsigned>(users.size()));
  std::vector<uiadaptor::CompanyData> companies;
  std::vector<uiadaptor::DepartmentData> departments;
  for (int cid : cids) {
    uiadaptor::CompanyOrganization organization;
    // A company whose record or departments cannot be read is skipped and the rest still load;
    // only a missing store or a failed read of the company users makes the call fail.
    if (!m_sptr_database_util->GetCompanyCache(cid, &organization.company_info)) continue;
    if (!m_sptr_database_util->GetDepartmentCache(cid, &organization.m_deparments_list)) continue;
    // Every company user goes with each company; the tree picks its own.
    organization.m_users_list = users;
    // The company and department copies for the caches are taken before the organisation is moved
    // into out.
    companies.push_back(organization.company_info);
    departments.insert(departments.end(), organization.m_deparments_list.begin(),
                       organization.m_deparments_list.end());
    out.push_back(std::move(organization));
  }
  std::vector<uiadaptor::UserShortInfoData> short_users;
  if (!m_sptr_database_util->GetUserShortInfoCache(0, {}, &short_users))
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : read short user records failed", kFun);
  // Taken only after the store reads, so the finders are not held up by them. The order is merge
  // mutex first, then this one.
  std::lock_guard<std::mutex> hold(m_user_mutex);
  LoadOrganizationCache(companies, departments, users, short_users);
  return true;
}

// Rebuilds all cache maps together so that they agree with each other; the caller holds
// m_user_mutex.
void CacheRoutines::LoadOrganizationCache(const std::vector<uiadaptor::CompanyData>& companies,
                                          const std::vector<uiadaptor::DepartmentData>& departments,
                                          const std::vector<uiadaptor::CompanyUserData>& users,
                                          const std::vector<uiadaptor::UserShortInfoData>& short_users) {
  m_company_map.clear();
  for (const auto& company : companies) m_company_map[company.cid] = company;
  m_department_map.clear();
  for (const auto& department : departments) m_department_map[department.pid] = department;
  m_company_user_map.clear();
  m_user_companies_map.clear();
  for (const auto& user : users) {
    // The order of a user's companies follows the order of the rows, and FindUserByUid relies on
    // the first one. A repeated (uid, cid) row replaces the record but does not list the company
    // twice.
    std::vector<int>& list = m_user_companies_map[user.uid];
    if (!Contains(list, user.cid)) list.push_back(user.cid);
    m_company_user_map[KeyOf(user.uid, user.cid)] = user;
  }
  m_user_short_info_map.clear();
  for (const auto& record : short_users) m_user_short_info_map[record.uid] = record;
  // Set even when the lists are empty, so that the next merge does not load again.
  m_organization_loaded = true;
}

bool CacheRoutines::IsOrganizationLoaded() const {
  // Takes m_user_mutex, which is not recursive, so a caller must not hold it already.
  std::lock_guard<std::mutex> hold(m_user_mutex);
  return m_organization_loaded;
}

// ---- merging ----

int CacheRoutines::UpdateOrganizationCache(int own_uid, std::vector<uiadaptor::CompanyOrganization>& changes,
                                           bool delete_sub_departments, bool full) {
  static const char* kFun = "bussiness::CacheRoutines::UpdateOrganizationCache";
  // Collected under the locks and applied after them, because applying them takes other locks and
  // calls out to the UI.
  std::vector<LogonCompanyChange> logon_changes;
  int result = ORGANIZATION_UPDATED;
  {
    // Held until the store write is done, so that merges reach the store in the same order as they
    // changed the caches.
    std::unique_lock<std::mutex> merge(m_organization_merge_mutex);
    // Without the stored rows there would be no update times to compare, and every incoming record
    // would look new.
    if (!IsOrganizationLoaded()) {
      std::vector<uiadaptor::CompanyOrganization> discarded;
      (void)LoadOrganizationFromStore(GetCurrentCompanyIds(), discarded);
    }
    std::vector<uiadaptor::CompanyData> companies_to_store;
    std::vector<uiadaptor::CompanyUserData> users_to_store;
    std::vector<uiadaptor::DepartmentData> departments_to_store;
    {
      std::lock_guard<std::mutex> hold(m_user_mutex);
      if (full) {
        // The store's clean runs with the writes, after this lock is released.
        m_company_user_map.clear();
        // The company map is not cleared, so in a full merge a known company still counts as
        // updated. Users and departments are compared with an empty table, apart from those this
        // merge has added, and so come out as inserts.
        m_user_companies_map.clear();
        m_department_map.clear();
      }
      std::unordered_set<UserKey> handled_users;
      // Holds only departments whose merge was accepted, so a refused record does not block a
      // later one with the same pid.
      std::unordered_set<int> handled_departments;
      for (auto& organization : changes) {
        uiadaptor::CompanyData& company = organization.company_info;
        // An entry with cid 0 carries no company record, but its users and departments are still
        // merged.
        if (company.cid != 0) {
          const int merged = MergeCompany(company, full);
          if (merged == 3) {
            // A refused company still goes to the store list, marked 3, whereas refused users and
            // departments are left out of theirs.
            company.operation_type = 3;
          } else if (merged == 1 || merged == 2 || company.operation_type == util::OPERATION_TYPE_DELETE) {
            if (company.operation_type == util::OPERATION_TYPE_DELETE) {
              result = ORGANIZATION_RESTRUCTURED;
            } else {
              company.operation_type = util::OPERATION_TYPE_UPDATE;
              // A copy, since the change is applied after this block; deleted companies are not
              // passed on to the account's list.
              logon_changes.push_back({company, false});
            }
          } else {
            company.operation_type = util::OPERATION_TYPE_INSERT;
            result = ORGANIZATION_NEW_COMPANY;
            logon_changes.push_back({company, true});
          }
          companies_to_store.push_back(company);
        }

        auto& users = organization.m_users_list;
        // Compacts the list in place. For users A, A, B the second A is skipped, B moves to slot 1
        // and the list is cut to two, so the caller sees only the accepted changes.
        size_t kept = 0;
        for (size_t i = 0; i < users.size(); ++i) {
          uiadaptor::CompanyUserData& user = users[i];
          const UserKey key = KeyOf(user.uid, user.cid);
          if (handled_users.count(key)) continue;  // a second (uid, cid) leaves the list
          const int merged = MergeCompanyUser(user, full);
          if (merged == 3) continue;  // neither stored nor reported
          // Result 1 means only details changed and the tree keeps its shape, so the overall
          // result is left as it is.
          if (merged == 1) {
            user.operation_type = util::OPERATION_TYPE_UPDATE;
          } else {
            // A deletion keeps its operation type so that the store removes the row; result 2
            // without a deletion means the user moved between departments.
            if (user.operation_type != util::OPERATION_TYPE_DELETE)
              user.operation_type = merged == 2 ? util::OPERATION_TYPE_UPDATE : util::OPERATION_TYPE_INSERT;
            // A new company outranks a restructuring and is not overwritten here.
            if (result != ORGANIZATION_NEW_COMPANY) result = ORGANIZATION_RESTRUCTURED;
          }
          // Copied before the move below empties the source slot.
          users_to_store.push_back(user);
          handled_users.insert(key);
          if (kept != i) users[kept] = std::move(user);
          ++kept;
        }
        users.resize(kept);

        for (auto& department : organization.m_deparments_list) {
          if (handled_departments.count(department.pid)) continue;  // stays in the list, unstored
          const int merged = MergeDepartment(department, full);
          if (merged == 3) continue;
          if (merged == 1) {
            department.operation_type = util::OPERATION_TYPE_UPDATE;
          } else {
            if (department.operation_type != util::OPERATION_TYPE_DELETE) {
              department.operation_type =
                  merged == 2 ? util::OPERATION_TYPE_UPDATE : util::OPERATION_TYPE_INSERT;
            } else if (delete_sub_departments) {
              // The department itself is already out of the cached table, but its children still
              // name it as father, which is how they are found.
              CollectSubDepartments(department.pid, department.cid, departments_to_store);
            }
            if (result != ORGANIZATION_NEW_COMPANY) result = ORGANIZATION_RESTRUCTURED;
          }
          departments_to_store.push_back(department);
          handled_departments.insert(department.pid);
        }
      }
    }
    // Runs without m_user_mutex, so finders can read the merged caches during the write. Without a
    // store the merge lives in the caches alone. If the write fails the caches keep the merge, and
    // only the result tells the caller.
    if (m_sptr_database_util &&
        !m_sptr_database_util->StoreOrganizationMerge(own_uid, full, companies_to_store, users_to_store,
                                                      departments_to_store)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "%s : store the organisation failed", kFun);
      result = ORGANIZATION_STORE_FAILED;
    }
  }
  // The account's company list changes with no cache lock held.
  ApplyLogonCompanyChanges(logon_changes);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : result = %d", kFun, result);
  return result;
}

// The three merge methods need m_user_mutex held and share their results: 0 inserted, 1 updated, 2
// deleted or structure changed, 3 ignored. With a cached time of 100, an incoming 99 gives 3 while
// 100 is accepted; force skips this check.
int CacheRoutines::MergeCompany(const uiadaptor::CompanyData& company, bool force) {
  auto it = m_company_map.find(company.cid);
  if (it != m_company_map.end()) {
    if (!force && !NotLater(it->second.update_time, company.update_time)) return 3;
    if (company.operation_type == util::OPERATION_TYPE_DELETE) {
      m_company_map.erase(it);
      return 2;
    }
    it->second = company;
    return 1;
  }
  // Deleting something that is not cached changes nothing, so it is ignored even with force.
  if (company.operation_type == util::OPERATION_TYPE_DELETE) return 3;
  m_company_map.emplace(company.cid, company);
  return 0;
}

int CacheRoutines::MergeDepartment(const uiadaptor::DepartmentData& department, bool force) {
  auto it = m_department_map.find(department.pid);
  if (it != m_department_map.end()) {
    if (!force && !NotLater(it->second.update_time, department.update_time)) return 3;
    if (department.operation_type == util::OPERATION_TYPE_DELETE) {
      m_department_map.erase(it);
      return 2;
    }
    // Compared before the cached record is overwritten. New managers or a new father change the
    // tree, so they report 2 instead of 1.
    const bool moved = it->second.manager_uid_list != department.manager_uid_list ||
                       it->second.father_department_pid != department.father_department_pid;
    it->second = department;
    return moved ? 2 : 1;
  }
  if (department.operation_type == util::OPERATION_TYPE_DELETE) return 3;
  m_department_map.emplace(department.pid, department);
  return 0;
}

// Keeps two maps in step: the record by (uid, cid) and the list of companies per uid. A change to
// one without the other would break the lookups by uid alone.
int CacheRoutines::MergeCompanyUser(const uiadaptor::CompanyUserData& user, bool force) {
  const UserKey key = KeyOf(user.uid, user.cid);
  auto it = m_company_user_map.find(key);
  if (it != m_company_user_map.end()) {
    if (!force && !NotLater(it->second.update_time, user.update_time)) return 3;
    if (user.operation_type == util::OPERATION_TYPE_DELETE) {
      m_company_user_map.erase(it);
      auto companies = m_user_companies_map.find(user.uid);
      if (companies != m_user_companies_map.end()) {
        auto& list = companies->second;
        list.erase(std::remove(list.begin(), list.end(), user.cid), list.end());
        // No empty list is left behind, so a uid in this map has at least one company.
        if (list.empty()) m_user_companies_map.erase(companies);
      }
      return 2;
    }
    // Only a change of departments moves the person in the tree; a new name, for instance, gives
    // 1.
    const bool moved = it->second.belongs_deparmentid_list != user.belongs_deparmentid_list;
    it->second = user;
    return moved ? 2 : 1;
  }
  if (user.operation_type == util::OPERATION_TYPE_DELETE) return 3;
  m_company_user_map.emplace(key, user);
  std::vector<int>& list = m_user_companies_map[user.uid];
  if (!Contains(list, user.cid)) list.push_back(user.cid);
  return 0;
}

void CacheRoutines::CollectSubDepartments(int pid, int cid, std::vector<uiadaptor::DepartmentData>& list) const {
  // Breadth by level over the cached table; a pid already in the list is not
  // visited again, which also ends cycles.
  std::unordered_set<int> listed;
  // Also covers deletions gathered earlier in the same merge: a pid listed there is neither added
  // again nor walked from here.
  for (const auto& d : list) listed.insert(d.pid);
  // The starting pid need not be listed, because MergeDepartment has already erased it from the
  // table. If 11 lies under 10 and 12 under 11, deleting 10 adds 11 and then 12.
  std::vector<int> fathers{pid};
  while (!fathers.empty()) {
    const int father = fathers.back();
    fathers.pop_back();
    for (const auto& entry : m_department_map) {
      const uiadaptor::DepartmentData& d = entry.second;
      if (d.father_department_pid != father || listed.count(d.pid)) continue;
      // A deletion record carries just the ids and the operation; the other fields keep their
      // defaults.
      uiadaptor::DepartmentData deletion;
      deletion.cid = cid;
      deletion.pid = d.pid;
      deletion.operation_type = util::OPERATION_TYPE_DELETE;
      list.push_back(deletion);
      listed.insert(d.pid);
      fathers.push_back(d.pid);
    }
  }
}

// Call it with no cache lock held: it takes m_logon_mutex itself and runs the notification
// callback, which may call back into the caches.
void CacheRoutines::ApplyLogonCompanyChanges(const std::vector<LogonCompanyChange>& changes) {
  if (changes.empty()) return;
  uiadaptor::LogonUserData record = GetCurrentLogonUser();
  if (record.uid == 0) return;  // nobody signed in: no account to change
  (void)GetCurrentLogonUserData(record.uid, record);
  // All changes work on the same record, so each save and each notification includes the earlier
  // ones.
  for (const LogonCompanyChange& change : changes) {
    const uiadaptor::CompanyData& company = change.company;
    auto it = std::find_if(record.companies.begin(), record.companies.end(),
                           [&](const uiadaptor::LogonCompanyData& c) { return c.cid == company.cid; });
    bool announce = false;
    if (it == record.companies.end()) {
      record.companies.push_back({company.cid, 0, company.short_name, company.oa_url});
      // A company added without a URL is saved but not announced.
      announce = !company.oa_url.empty();
    } else if (change.new_to_user) {
      continue;  // a new company the account already lists: nothing to change
    } else {
      // An empty name or URL means there is no new value, not that the old one should be cleared.
      // If neither differs, nothing is saved or announced.
      const bool new_name = !company.short_name.empty() && company.short_name != it->short_name;
      const bool new_url = !company.oa_url.empty() && company.oa_url != it->oa_url;
      if (!new_name && !new_url) continue;
      if (!company.short_name.empty()) it->short_name = company.short_name;
      if (!company.oa_url.empty()) it->oa_url = company.oa_url;
      announce = true;
    }
    // Saved before the notification goes out, so a receiver that reads the account finds the new
    // list.
    UpdateCurrentLogonUserData(record, true);
    ChatMessageRoutines* routines = nullptr;
    {
      // Only the pointer is read under the lock. The callback runs after it is released, so a
      // receiver that needs this mutex does not block.
      std::lock_guard<std::mutex> hold(m_logon_mutex);
      routines = m_ptr_chat_message_routines;
    }
    if (announce && routines && routines->m_notification_callback) {
      auto notification = std::make_shared<uiadaptor::CompanyUserInfoChangeNotification>();
      // Carries the account's whole company list after this change, not just the company that
      // changed.
      notification->company_list = record.companies;
      routines->m_notification_callback(notification);
    }
  }
}

// ---- finders ----

bool CacheRoutines::FindCompanyById(int cid, uiadaptor::CompanyData& out) const {
  // Like the other finders, it copies the record under the lock, so the caller's copy is
  // unaffected by later merges, and a miss leaves out untouched.
  std::lock_guard<std::mutex> hold(m_user_mutex);
  auto it = m_company_map.find(cid);
  if (it == m_company_map.end()) return false;
  out = it->second;
  return true;
}

bool CacheRoutines::FindDepartmentById(int pid, uiadaptor::DepartmentData& out) const {
  std::lock_guard<std::mutex> hold(m_user_mutex);
  auto it = m_department_map.find(pid);
  if (it == m_department_map.end()) return false;
  out = it->second;
  return true;
}

bool CacheRoutines::FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData& out) const {
  std::lock_guard<std::mutex> hold(m_user_mutex);
  auto it = m_company_user_map.find(KeyOf(uid, cid));
  if (it == m_company_user_map.end()) return false;
  out = it->second;
  return true;
}

bool CacheRoutines::FindUserByUid(int uid, uiadaptor::CompanyUserData& out) const {
  std::lock_guard<std::mutex> hold(m_user_mutex);
  auto companies = m_user_companies_map.find(uid);
  // Only the first listed company is tried. With companies 7 and 3 the record for 7 is returned,
  // and 3 is not a fallback.
  if (companies == m_user_companies_map.end() || companies->second.empty()) return false;
  auto it = m_company_user_map.find(KeyOf(uid, companies->second.front()));
  if (it == m_company_user_map.end()) return false;
  out = it->second;
  return true;
}

bool CacheRoutines::GetUserInfoFromDBByCid(int uid, const std::vector<int>& cids,
                                           std::vector<uiadaptor::CompanyUserData>& out) const {
  std::lock_guard<std::mutex> hold(m_user_mutex);
  const std::vector<int>* list = &cids;
  // An empty cids stands for all companies of the user, not for none.
  if (cids.empty()) {
    auto companies = m_user_companies_map.find(uid);
    if (companies == m_user_companies_map.end()) return !out.empty();
    list = &companies->second;
  }
  for (int cid : *list) {
    auto it = m_company_user_map.find(KeyOf(uid, cid));
    if (it != m_company_user_map.end()) out.push_back(it->second);
  }
  // Records are appended, so the result also counts what was in out before the call; pass an empty
  // list to learn whether the user was found.
  return !out.empty();
}

bool CacheRoutines::FindUserShortInfo(int uid, uiadaptor::UserShortInfoData& out) const {
  std::lock_guard<std::mutex> hold(m_user_mutex);
  auto it = m_user_short_info_map.find(uid);
  if (it == m_user_short_info_map.end()) return false;
  out = it->second;
  return true;
}

// ---- the tree of one company ----

uiadaptor::OrganizationNodeList CacheRoutines::BuildOrganizationTree(
    const uiadaptor::CompanyOrganization& organization) {
  static const char* kFun = "bussiness::CacheRoutines::BuildOrganizationTree";
  using uiadaptor::OrganizationNodeDepartment;
  using uiadaptor::OrganizationNodePerson;
  const int cid = organization.company_info.cid;
  // A container for the top level only; it does not appear in the flattened list.
  auto root = std::make_shared<OrganizationNodeDepartment>();
  std::map<int, std::shared_ptr<OrganizationNodeDepartment>> table;  // ascending department id
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : cid = %d, departments = %u, users = %u", kFun, cid,
                static_cast<unsigned>(organization.m_deparments_list.size()),
                static_cast<unsigned>(organization.m_users_list.size()));
  for (const auto& department : organization.m_deparments_list) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "cid = %d,did = %d, name = %s, manager id list size = %d \n", department.cid,
                  department.pid, department.name.c_str(), static_cast<int>(department.manager_uid_list.size()));
    // The first department with a given pid wins; later ones and those of other companies are
    // ignored.
    if (department.cid != cid || table.count(department.pid)) continue;
    auto node = std::make_shared<OrganizationNodeDepartment>();
    node->department = department;
    table.emplace(department.pid, std::move(node));
  }

  // A department hangs under its father when the father is known and its
  // chain of fathers does not come back to it; else under the root. States:
  // 0 not seen, 1 on the walk in progress, 2 under its father, 3 under the root.
  std::map<int, int> state;
  // A father missing from the table counts as 0, the same as having none, so a department whose
  // father is unknown moves to the top level.
  auto father_of = [&](int pid) -> int {
    const int father = table.at(pid)->department.father_department_pid;
    return father != 0 && table.count(father) ? father : 0;
  };
  for (const auto& entry : table) {
    std::vector<int> path;
    int at = entry.first;
    // Stops at a department that an earlier walk has settled, so each department is walked only
    // once.
    while (at != 0 && state[at] == 0) {
      state[at] = 1;
      path.push_back(at);
      at = father_of(at);
    }
    // `at` is 0 (the chain ends), finished, or on this walk (a cycle from it on).
    bool cycle = false;
    // Take 3 under 4, 4 under 5 and 5 under 4. The walk from 3 gives the path 3, 4, 5 and stops at
    // 4. Then 3 gets state 2, while 4 and 5, the cycle, get state 3. Without this the cycle would
    // hang off itself and never be reached from the root.
    for (int pid : path) {
      if (at != 0 && pid == at && state[at] == 1) cycle = true;
      // Members of the cycle hang under the root; those before it under their fathers.
      state[pid] = cycle ? 3 : (father_of(pid) == 0 ? 3 : 2);
    }
  }
  // Linking waits until all states are known. The table's order puts sibling departments in
  // ascending id order, and ahead of the persons added later.
  for (const auto& entry : table) {
    if (state[entry.first] == 2)
      table.at(father_of(entry.first))->children.push_back(entry.second);
    else
      root->children.push_back(entry.second);
  }

  std::shared_ptr<OrganizationNodeDepartment> others;
  std::unordered_set<int> in_others;
  for (const auto& user : organization.m_users_list) {
    // The list may hold users of every company, so the others are filtered out here.
    if (user.cid != cid) continue;
    auto person = std::make_shared<OrganizationNodePerson>();
    person->user = user;
    bool attached = false;
    // A department named twice in one user's list must not show the person twice.
    std::unordered_set<int> placed;
    for (int pid : user.belongs_deparmentid_list) {
      if (pid <= 0 || !placed.insert(pid).second) continue;
      auto it = table.find(pid);
      if (it == table.end()) continue;
      // The same person object can hang under several departments; flattening gives each place its
      // own copy.
      it->second->children.push_back(person);
      attached = true;
    }
    // A uid is recorded only if no department took the person, so repeated records add just one
    // entry to the extra group.
    if (attached || !in_others.insert(user.uid).second) continue;
    if (!others) {
      others = std::make_shared<OrganizationNodeDepartment>();
      others->department.cid = cid;
      // Cannot clash with a department id in a user's list, since ids of 0 or less are skipped
      // above. The group is created for the first person without a department and added after the
      // real departments.
      others->department.pid = -1;
      others->department.name = "其他";
      root->children.push_back(others);
    }
    others->children.push_back(person);
  }

  uiadaptor::OrganizationNodeList out;
  // Ids start at 1, which leaves 0 as the father id of top-level nodes.
  int counter = 0;
  FlattenOrganizationTree(*root, 0, out, counter);
  return out;
}

// Writes all children of a department in a row before going into its sub-departments. With A and B
// at the top, A1 in A and a person in B, the ids are A 1, B 2, A1 3 with father 1, and the person
// 4 with father 2.
void CacheRoutines::FlattenOrganizationTree(const uiadaptor::OrganizationNodeDepartment& node, int node_index,
                                            uiadaptor::OrganizationNodeList& out, int& counter) {
  using uiadaptor::OrganizationNodeDepartment;
  // Depth first by department without recursion: a deep chain of departments
  // must not exhaust the stack.
  std::vector<std::pair<const OrganizationNodeDepartment*, int>> pending{{&node, node_index}};
  while (!pending.empty()) {
    // Copied out, because the pop on the next line destroys the entry.
    const auto [department, index] = pending.back();
    pending.pop_back();
    std::vector<std::pair<const OrganizationNodeDepartment*, int>> sub;
    for (const auto& child : department->children) {
      std::shared_ptr<uiadaptor::BaseOrganizationNode> copy;
      if (child->GetType() == 1) {
        copy = std::make_shared<OrganizationNodeDepartment>(static_cast<const OrganizationNodeDepartment&>(*child));
      } else if (child->GetType() == 2) {
        copy = std::make_shared<uiadaptor::OrganizationNodePerson>(
            static_cast<const uiadaptor::OrganizationNodePerson&>(*child));
      } else {
        continue;
      }
      // Ids are set on a copy because a person under two departments needs two ids and two
      // fathers.
      copy->unique_id = ++counter;
      copy->father_id = index;
      out.push_back(copy);
      // Points into the original tree, which the caller keeps alive, and remembers the id just
      // given so that the children can name it as father.
      if (child->GetType() == 1) sub.emplace_back(static_cast<const OrganizationNodeDepartment*>(child.get()), counter);
    }
    // Pushed in reverse so that the first sub-department is taken off the stack first and siblings
    // keep their order.
    for (auto it = sub.rbegin(); it != sub.rend(); ++it) pending.push_back(*it);
  }
}

}  // namespace bussiness
