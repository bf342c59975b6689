// bussiness::CacheRoutines: the business layer's in-memory caches over the
// store. This file holds the accounts that signed in on this machine, the
// signed-in account and the client description sent with a first sign-in;
// the session, message, organisation and token caches join it.
//
// Threads: every operation may be called from any thread; the logon-user
// state is guarded by its own lock, which is never held during a store write.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "records/account_data.h"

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

 private:
  std::shared_ptr<util::GlobalConfigration> m_sptr_global_configration;
  std::shared_ptr<util::DatabaseUtil> m_sptr_database_util;
  ChatMessageRoutines* m_ptr_chat_message_routines = nullptr;

  mutable std::mutex m_logon_mutex;  // guards the three members below
  uiadaptor::ClientInfo m_client_info;
  std::vector<uiadaptor::LogonUserData> m_logon_user_list;
  uiadaptor::LogonUserData m_current_logon_user;
};

}  // namespace bussiness
