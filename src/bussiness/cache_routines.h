// bussiness::CacheRoutines: the business layer's in-memory caches over the
// store. This file holds the accounts that signed in on this machine, the
// signed-in account and the client description sent with a first sign-in,
// and the organisation of the signed-in user's companies; the session,
// message and token caches join it.
//
// Threads: every operation may be called from any thread; the logon-user
// state is guarded by its own lock, which is never held during a store write.
// The organisation tables are guarded by the user lock; it is never held
// together with the logon-user lock, during a store write or a callback.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "records/account_data.h"
#include "records/organization_data.h"
#include "records/organization_node.h"

namespace util {
class DatabaseUtil;
class GlobalConfigration;
}  // namespace util

namespace bussiness {

class ChatMessageRoutines;

class CacheRoutines {
 public:
  CacheRoutines(std::shared_ptr<util::GlobalConfigration> configuration,
                std::shared_ptr<util::DatabaseUtil> database);
  CacheRoutines(const CacheRoutines&) = delete;
  CacheRoutines& operator=(const CacheRoutines&) = delete;

  void SetChatMessageRoutines(ChatMessageRoutines* routines);

  // The client description of the first sign-in request.
  void SetClientInfo(const uiadaptor::ClientInfo& client);
  uiadaptor::ClientInfo GetClientInfo() const;

  // Replaces the logon-user list (the adaptor's Init fills it from the store).
  void SetLogonUserList(const std::vector<uiadaptor::LogonUserData>& list);
  std::vector<uiadaptor::LogonUserData> GetLogonUserList() const;

  // A copy of the entry of `uid` in the logon-user list; false when absent.
  bool GetCurrentLogonUserData(int uid, uiadaptor::LogonUserData& out) const;
  // A copy of the signed-in account (uid 0 before a sign-in).
  uiadaptor::LogonUserData GetCurrentLogonUser() const;
  // Makes `record` the signed-in account and saves it: updates the row of a
  // known account (with its companies when `with_companies`), or inserts a new
  // one with its companies and appends it to the list. Blocks on the store.
  void UpdateCurrentLogonUserData(const uiadaptor::LogonUserData& record, bool with_companies);
  // The cids of the signed-in account's companies, in its list's order.
  std::vector<int> GetCurrentCompanyIds() const;

  // ---- organisation (cache_routines_organisation.cpp) ----

  // Answers of UpdateOrganizationCache.
  enum OrganizationMergeResult {
    ORGANIZATION_STORE_FAILED = -1,   // the in-memory merge happened; the store kept its old rows
    ORGANIZATION_UPDATED = 1,         // only updates, or nothing
    ORGANIZATION_RESTRUCTURED = 2,    // something inserted, deleted or moved: rebuild the tree
    ORGANIZATION_NEW_COMPANY = 4,     // a company new to the user: ask the server again
  };

  // Reads the listed companies with their departments, and every company
  // user, from the store and replaces the whole in-memory organisation (and
  // the short user records) with what it read. False, with nothing changed,
  // when the company users cannot be read. Blocks on the store.
  bool GetOrganizationByCidList(const std::vector<int>& cids, std::vector<uiadaptor::CompanyOrganization>& out);
  // Merges a change list into the cache and the store; marks each record's
  // operation_type as it is stored and removes the company users that are
  // neither stored nor reported. `full`: the incoming organisation replaces
  // the people and departments (records taken whatever their time). Blocks
  // on the store; announces company-list changes (11101) with no lock held.
  int UpdateOrganizationCache(int own_uid, std::vector<uiadaptor::CompanyOrganization>& changes,
                              bool delete_sub_departments, bool full);
  bool IsOrganizationLoaded() const;

  // Copies of single records; false when not cached.
  bool FindCompanyById(int cid, uiadaptor::CompanyData& out) const;
  bool FindDepartmentById(int pid, uiadaptor::DepartmentData& out) const;
  bool FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData& out) const;
  // The user's record in the first of his companies.
  bool FindUserByUid(int uid, uiadaptor::CompanyUserData& out) const;
  // The user's records in the listed companies (all of his when `cids` is
  // empty), in list order; true when any was found. Reads only the cache.
  bool GetUserInfoFromDBByCid(int uid, const std::vector<int>& cids,
                              std::vector<uiadaptor::CompanyUserData>& out) const;
  // A copy of the short record of `uid`; false when not cached.
  bool FindUserShortInfo(int uid, uiadaptor::UserShortInfoData& out) const;

  // The flat node list of one company's tree: departments under their
  // fathers (or the root when the father is missing, 0 or on a cycle),
  // persons under each of their known departments or once under the
  // catch-all "其他"; indexes from 1, parent 0 at the top. Keeps no state.
  static uiadaptor::OrganizationNodeList BuildOrganizationTree(const uiadaptor::CompanyOrganization& organization);
  // Numbers the children of `node` (whose own index is `node_index`) with
  // counter + 1, ..., appends copies of them, then does the same for each
  // department child in order, depth first.
  static void FlattenOrganizationTree(const uiadaptor::OrganizationNodeDepartment& node, int node_index,
                                      uiadaptor::OrganizationNodeList& out, int& counter);

 private:
  using UserKey = uint64_t;  // (uid, cid)
  static UserKey KeyOf(int uid, int cid) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(uid)) << 32) | static_cast<uint32_t>(cid);
  }
  struct LogonCompanyChange;

  // ---- organisation internals; the user lock is held ----
  bool LoadOrganizationFromStore(const std::vector<int>& cids, std::vector<uiadaptor::CompanyOrganization>& out);
  void LoadOrganizationCache(const std::vector<uiadaptor::CompanyData>& companies,
                             const std::vector<uiadaptor::DepartmentData>& departments,
                             const std::vector<uiadaptor::CompanyUserData>& users,
                             const std::vector<uiadaptor::UserShortInfoData>& short_users);
  int MergeCompany(const uiadaptor::CompanyData& company, bool force);
  int MergeDepartment(const uiadaptor::DepartmentData& department, bool force);
  int MergeCompanyUser(const uiadaptor::CompanyUserData& user, bool force);
  void CollectSubDepartments(int pid, int cid, std::vector<uiadaptor::DepartmentData>& list) const;
  // Applies the company-list changes of a merge to the signed-in account,
  // saving and announcing each as it goes (no lock held).
  void ApplyLogonCompanyChanges(const std::vector<LogonCompanyChange>& changes);

  std::shared_ptr<util::GlobalConfigration> m_sptr_global_configration;
  std::shared_ptr<util::DatabaseUtil> m_sptr_database_util;
  ChatMessageRoutines* m_ptr_chat_message_routines = nullptr;

  mutable std::mutex m_logon_mutex;  // guards the three members below
  uiadaptor::ClientInfo m_client_info;
  std::vector<uiadaptor::LogonUserData> m_logon_user_list;
  uiadaptor::LogonUserData m_current_logon_user;

  // Serialises whole merges and store loads, so that the store's rows follow
  // the cache's order of changes. Taken before the user lock.
  std::mutex m_organization_merge_mutex;
  mutable std::mutex m_user_mutex;  // the user lock: guards the members below
  std::unordered_map<int, uiadaptor::CompanyData> m_company_map;
  std::unordered_map<int, uiadaptor::DepartmentData> m_department_map;
  std::unordered_map<UserKey, uiadaptor::CompanyUserData> m_company_user_map;
  // Each company of a user once; an entry exactly for uids with a record.
  std::unordered_map<int, std::vector<int>> m_user_companies_map;
  std::unordered_map<int, uiadaptor::UserShortInfoData> m_user_short_info_map;
  bool m_organization_loaded = false;
};

}  // namespace bussiness
