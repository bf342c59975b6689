/*
 * Keeps the signed-in account, the list of known accounts and the client description in memory,
 * and writes account changes through to the store. One logon lock guards this state, and getters
 * return copies, so a caller's copy does not follow later changes. A sign-in changes memory first
 * and the store afterwards, with the lock released in between.
 */
#include "bussiness/cache_routines.h"

#include "common/log_manager.h"
#include "store/database_util.h"

namespace bussiness {

CacheRoutines::CacheRoutines(std::shared_ptr<util::GlobalConfigration> configuration,
                             std::shared_ptr<util::DatabaseUtil> database)
    : m_sptr_global_configration(std::move(configuration)), m_sptr_database_util(std::move(database)) {}

void CacheRoutines::SetChatMessageRoutines(ChatMessageRoutines* routines) {
  // The raw pointer is written under the logon lock, so a reader on another thread needs the same
  // lock.
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  m_ptr_chat_message_routines = routines;
}

void CacheRoutines::SetClientInfo(const uiadaptor::ClientInfo& client) {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  m_client_info = client;
}

uiadaptor::ClientInfo CacheRoutines::GetClientInfo() const {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  return m_client_info;
}

void CacheRoutines::SetLogonUserList(const std::vector<uiadaptor::LogonUserData>& list) {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  m_logon_user_list = list;
}

std::vector<uiadaptor::LogonUserData> CacheRoutines::GetLogonUserList() const {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  return m_logon_user_list;
}

// Searches the list, not the signed-in account; `out` is left untouched when the uid is absent.
bool CacheRoutines::GetCurrentLogonUserData(int uid, uiadaptor::LogonUserData& out) const {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  for (const auto& user : m_logon_user_list) {
    if (user.uid == uid) {
      out = user;
      return true;
    }
  }
  return false;
}

uiadaptor::LogonUserData CacheRoutines::GetCurrentLogonUser() const {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  return m_current_logon_user;
}

void CacheRoutines::UpdateCurrentLogonUserData(const uiadaptor::LogonUserData& record, bool with_companies) {
  static const char* kFun = "bussiness::CacheRoutines::UpdateCurrentLogonUserData";
  bool list_empty = false;
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(m_logon_mutex);
    m_current_logon_user = record;
    // Noted under the lock because the choice between update and insert is made after its release.
    list_empty = m_logon_user_list.empty();
    for (auto& user : m_logon_user_list) {
      if (user.uid == record.uid) {
        user = record;
        known = true;
        break;
      }
    }
  }
  if (!m_sptr_database_util) return;
  // An empty list cannot tell a new account from an unread one; inserting on that basis could
  // duplicate a stored row.
  if (!known && list_empty) {
    // The list was never loaded: the store decides whether the account is known.
    std::vector<uiadaptor::LogonUserData> stored;
    if (m_sptr_database_util->GetLogonUserList(&stored)) {
      for (const auto& user : stored) {
        if (user.uid == record.uid) {
          known = true;
          break;
        }
      }
    }
    if (known) {
      (void)m_sptr_database_util->UpdateLogonUser(util::OPERATION_TYPE_UPDATE, with_companies, record);
      WriteLevelLog(LOG_LEVEL_DEBUG, "%s :  update logon user data  time stamp = %s", kFun,
                    record.last_logon_time_text.c_str());
      // The list stays empty here, so the next call for any account asks the store again.
      return;
    }
  }
  if (known) {
    (void)m_sptr_database_util->UpdateLogonUser(util::OPERATION_TYPE_UPDATE, with_companies, record);
  } else {
    (void)m_sptr_database_util->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, record);
    // The insert above passes true whatever `with_companies` says, as a new account has no stored
    // companies yet. The lock is retaken only for the append, keeping getters from waiting on the
    // store.
    std::lock_guard<std::mutex> hold(m_logon_mutex);
    m_logon_user_list.push_back(record);
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :  update logon user data  time stamp = %s", kFun,
                record.last_logon_time_text.c_str());
}

std::vector<int> CacheRoutines::GetCurrentCompanyIds() const {
  std::lock_guard<std::mutex> hold(m_logon_mutex);
  std::vector<int> cids;
  cids.reserve(m_current_logon_user.companies.size());
  for (const auto& company : m_current_logon_user.companies) cids.push_back(company.cid);
  return cids;
}

}  // namespace bussiness
