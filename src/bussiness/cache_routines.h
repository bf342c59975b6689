// bussiness::CacheRoutines: the business layer's in-memory caches over the
// store: the accounts that signed in on this machine and the signed-in
// account (cache_routines_logon.cpp), the organisation of the signed-in
// user's companies (cache_routines_organisation.cpp), the sessions with their
// one-to-one index and the open (active) sessions (cache_routines_sessions.cpp,
// _session_net.cpp), the one writer of the message table
// (cache_routines_messages.cpp) and the texts shown for messages
// (cache_routines_texts.cpp), the short user records, names and object-store
// tokens (cache_routines_users.cpp).
//
// Threads: every operation may be called from any thread. Lock order: a cache
// lock before the store lock; the session lock is released before the
// message-store lock is taken; no two cache locks are held at once and none
// while the logon-user lock is taken; the user lock is never held during a
// store write or a callback. Getters copy out under the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bussiness/profile_texts.h"
#include "records/account_data.h"
#include "records/organization_data.h"
#include "records/organization_node.h"
#include "records/msg_data.h"
#include "records/responses.h"
#include "records/session_data.h"

namespace util {
enum class CacheWriteResult;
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

  // ---- the session cache (session lock) ----
  bool FindSessionById(int session_id, uiadaptor::SessionData& out);
  // Replaces or inserts the record (a new two-man record with its index
  // entry); false for a new two-man record whose peer is 0.
  bool UpdateSessionInCache(int session_id, const uiadaptor::SessionData& record);
  // Runs `change` on a copy of the cached record and stores the copy when it
  // returns true, all under the session lock, so that what other threads
  // wrote meanwhile into the other fields stays. `after` gets the record as
  // it then stands. False when the session is not cached. The change keeps the
  // session's type and peer (the two-man index is not touched).
  bool ChangeSessionInCache(int session_id, const std::function<bool(uiadaptor::SessionData&)>& change,
                            uiadaptor::SessionData* after = nullptr);
  void RemoveSessionFromCache(int session_id);
  bool FindTwoManSessionIdByUid(int peer_uid, int& session_id);
  bool IsLatestSessionsCacheLoaded();
  // A copy of every cached session (any order).
  std::vector<uiadaptor::SessionData> GetCachedSessions();

  // ---- loading and merging session lists; each blocks on the store ----
  bool GetLatestSessionsFromDB(int uid, std::vector<uiadaptor::SessionData>& list);
  bool RefreshLatestSessionsCache(int uid, std::vector<uiadaptor::SessionData>& list);
  // Names the sessions of a 1104 reply (asking 19 for unknown users) and
  // merges them; false for an empty list. Blocks on the network.
  bool RefreshLatestSessionsFromNet(int uid, uiadaptor::GetLatestSessionMsgRsp& reply, int64_t& time_stamp);
  // Merges server records into the cache and writes the taken ones; the time
  // stamp is the newest record time, 0 when the write failed.
  bool RefreshLatestSessionsCacheAndStoreToDB(int uid, std::vector<uiadaptor::SessionData>& list,
                                              int64_t& time_stamp);
  // Command 1007 into `record`; blocks on the network.
  bool LoadSessionDataFromNet(int uid, int session_id, uiadaptor::SessionData& record);
  // The cached session, or one loaded from the server and cached; see the
  // refresh and own-uid-removed rules in the .cpp. May block on the network.
  bool GetOrLoadSessionForMessage(int uid, int session_id, bool refresh, uiadaptor::SessionData& out,
                                  bool own_uid_removed);
  // Applies a message to its cached session (storing the message first with
  // `store`); false for nothing new, a failed store, an unknown session or an
  // older message without `force`.
  bool UpdateSessionByMessageData(int uid, uiadaptor::MsgData& message, uiadaptor::SessionData& out, bool read,
                                  bool store, bool force);
  static void ApplyMessageToSession(int uid, uiadaptor::SessionData& record, bool read,
                                    const uiadaptor::MsgData& message);

  // ---- active sessions (active lock) ----
  bool AddActiveSession(int session_id);
  bool RemoveActiveSession(int session_id);
  bool IfSessionIDInActiveSession(int session_id);
  bool IfMessageDataInActiveSession(const uiadaptor::MsgData& message);

  // ---- names ----
  static int GetPeerUidOfTwoManSession(int uid, const std::vector<int>& members);
  bool GenerateSessionNameFromDbAndNet(const uiadaptor::SessionData& session, std::string& name);
  bool GenerateSessionNameFromDb(const uiadaptor::SessionData& session, std::string& name);
  bool FillSessionName(uiadaptor::SessionData& record, bool from_net);
  bool UpdateSessionBackupName(int session_id, const std::string& name);

  // ---- messages: the one writer of the message table ----
  // Stored, nothing new (already stored) or failed. The look-up and the write
  // run under the message-store lock, so one server message gets one row.
  util::CacheWriteResult StoreMessageData(int uid, uiadaptor::MsgData& message);
  util::CacheWriteResult StoreMessageDataList(int uid, std::vector<uiadaptor::MsgData>& list);
  // Writes the message over its stored row (found by its stored key) or as new.
  util::CacheWriteResult UpdateMessageData(int uid, uiadaptor::MsgData& message);
  // A stored page ending at the first message with the gap flag (included).
  bool GetMsgDataListByRefMsgIdFromDB(int uid, int session_id, int peer_uid, int msg_id, int unsent_msg_seq,
                                      int count, std::vector<uiadaptor::MsgData>& list);
  static std::vector<uiadaptor::MsgData> MatchStoredMessages(const std::vector<uiadaptor::MsgData>& list,
                                                             size_t first,
                                                             const std::vector<uiadaptor::MsgData>& page);

  // ---- texts shown for messages and sessions (never throw) ----
  void FillSystemMessageText(uiadaptor::MsgData& message);
  void FillSystemMessageTexts(std::vector<uiadaptor::MsgData>& list);
  bool FillSessionDisplayData(uiadaptor::SessionData& session);

  // ---- short user records and names (user lock) ----
  bool FindUserShortInfoList(const std::vector<int>& uids, std::vector<uiadaptor::UserShortInfoData>& out);
  bool StoreUserShortInfoList(int uid, const std::vector<uiadaptor::UserShortInfoData>& list);
  // The cached records and, in one command 19, the missing ones. Blocks on
  // the network when a uid is missing.
  int GetUserShortInfoFromDbAndNet(int uid, const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply);
  bool GetUserNameFromCache(int uid, std::string& name);
  bool GetUserNameFromDBAndNet(int uid, std::string& name);

  // ---- the own profile ----
  // After the server took a profile change (`request_result` 0, else false
  // and nothing changes): the texts given (the head image as img_url, the
  // password not), the departments added (each once) and removed (the first
  // occurrence) applied to the user's record in each of his companies (a new
  // record where one is missing), stored, then cached; the records are
  // appended to `out`. False without companies or when the store refused the
  // write (the cache unchanged). Blocks on the store, never under the user lock.
  bool UpdateCompanyUserInfo(int uid, const ProfileTexts& texts, const std::vector<int>& add_departments,
                             const std::vector<int>& remove_departments, int request_result,
                             std::vector<uiadaptor::CompanyUserData>& out);

  // ---- object-store tokens (token lock) ----
  // A fresh cached token of that store type and target, else command 1200.
  bool GetAliyunOssTokenByToUid(int uid, int store_type, int target_id, uiadaptor::OssTokenData& out);
  bool FindOssToken(int target_id, uiadaptor::OssTokenData& out);
  bool StoreOssToken(int target_id, const uiadaptor::OssTokenData& token);
  void GetThumbnailSize(int& width, int& height);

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

  ChatMessageRoutines* Routines();
  // Under the session lock: the two-man peer and index entry of a record that
  // enters the cache; false (nothing cached) for a peer of 0.
  bool AdmitTwoManRecordLocked(int uid, uiadaptor::SessionData& record, bool overwrite_index);
  void FallbackSessionName(const uiadaptor::SessionData& session, std::string& name);
  // The generated name with `name_of` as the name look-up (see the two Generate... above).
  bool GenerateSessionName(const uiadaptor::SessionData& session, std::string& name,
                           bool (CacheRoutines::*name_of)(int, std::string&));
  util::CacheWriteResult StoreMessageDataListLocked(int uid, std::vector<uiadaptor::MsgData>& list);
  std::string NamesOfIdText(const std::string& text, const char* source);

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

  std::mutex m_active_mutex;  // guards the active set
  std::set<int> m_active_sessions;

  std::mutex m_session_mutex;  // guards the three members below
  std::unordered_map<int, uiadaptor::SessionData> m_session_cache;
  std::unordered_map<int, int> m_two_man_session_index;  // peer uid -> session id
  bool m_sessions_loaded = false;

  // Serialises the message writers' look-ups with their writes. Taken with no
  // other cache lock held; the store lock is taken inside it.
  std::mutex m_message_store_mutex;

  std::mutex m_token_mutex;  // guards the two tokens below
  std::unordered_map<int, uiadaptor::OssTokenData> m_oss_tokens;
  uiadaptor::OssTokenData m_file_server_token;

  std::mutex m_thumbnail_mutex;
  int m_thumbnail_width = 0;
  int m_thumbnail_height = 0;
};

}  // namespace bussiness
