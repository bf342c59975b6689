// The organisation and presence requests of the main link, the
// verification codes before sign-in, and the protocol's look-ups into the
// organisation cache.
#include <string>

#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"

namespace bussiness {
namespace {

// A request the protocol could not carry: the business code -996, the
// protocol's own code kept in the reply's text.
int ProtocolFailure(int code, uiadaptor::MessageResponseBase& reply) {
  // Overwrites the text already in the reply; m_rcode is left alone, so callers must test the
  // return value first.
  reply.m_rmsg = "request failed: " + std::to_string(code);
  return -996;
}

}  // namespace

// Returns 0 whenever a reply came, even one that refuses; the caller still has to check
// reply.m_rcode.
int ChatMessageRoutines::GetOrganization(int uid, const std::vector<int>& cids, int64_t update_time,
                                         uiadaptor::GetOrganizationRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetOrganization";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : go to get organization", kFun);
  std::shared_ptr<MainLink> link = Link();
  // Without a main link the code is -997: the caller gets -996 and the text "request failed:
  // -997". The local shared_ptr keeps the link alive until the call is over.
  const int result = link ? link->GetOrganization(uid, cids, update_time, reply) : -997;
  if (result != 0) return ProtocolFailure(result, reply);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : GetOrganization on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Fetches the changes, merges them into the cache and only then moves the user's stamp forward.
// That order matters: a stamp moved before a failed merge would skip those changes for good.
// Returns -996 if the request failed and -994 if the merge could not be stored.
int ChatMessageRoutines::GetOrganizationAndUpdateCache(int uid, int64_t update_time, const std::vector<int>& cids,
                                                       uiadaptor::GetOrganizationRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetOrganizationAndUpdateCache";
  const int result = GetOrganization(uid, cids, update_time, reply);
  if (result != 0) return result;
  // A refused reply is not merged and the stamp stays, yet the result is 0, so the caller must
  // look at m_rcode.
  if (reply.m_rcode != 0 || !m_ptr_cache) return 0;
  // The last argument is true only for a request made with update_time 0.
  const int merged =
      m_ptr_cache->UpdateOrganizationCache(uid, reply.m_login_company_user_info_list, false, update_time == 0);
  // Set for a restructured organisation or a new company; other merge results make it false.
  reply.is_full_change =
      merged == CacheRoutines::ORGANIZATION_RESTRUCTURED || merged == CacheRoutines::ORGANIZATION_NEW_COMPANY;
  if (merged == CacheRoutines::ORGANIZATION_STORE_FAILED) {
    // The stamp stays, so that the next refresh asks for these changes again.
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : merge failed, the organisation stamp stays", kFun);
    return -994;
  }
  // Read after the merge, because the whole record is written back with only the stamp changed.
  uiadaptor::LogonUserData record = m_ptr_cache->GetCurrentLogonUser();
  // The stamp only moves forward: with 200 stored, a reply of 150 changes nothing and 250 is
  // saved. A uid of 0 means there is no record to update.
  if (record.uid != 0 && static_cast<uint64_t>(reply.max_update_time) >
                             static_cast<uint64_t>(record.last_get_orgnazation_time_stamp)) {
    record.last_get_orgnazation_time_stamp = reply.max_update_time;
    m_ptr_cache->UpdateCurrentLogonUserData(record, false);
  }
  return 0;
}

// The ids and the timestamp go to the main link unchanged, and nothing is written to the cache
// here.
int ChatMessageRoutines::GetUserStatus(int uid, const std::vector<int>& cids, const std::vector<int>& uids,
                                       int64_t timestamp, uiadaptor::GetUserStatusRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::GetUserStatus";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter ", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->GetUserStatus(uid, cids, uids, timestamp, reply) : -997;
  if (result != 0) return ProtocolFailure(result, reply);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// As with the other requests, 0 means that a reply arrived, not that the status was accepted.
int ChatMessageRoutines::ReportUserStatus(int uid, int status, uiadaptor::ChgClientStatusRsp& reply) {
  static const char* kFun = "bussiness::ChatMessageRoutines::ReportUserStatus";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter", kFun);
  std::shared_ptr<MainLink> link = Link();
  const int result = link ? link->ReportUserStatus(uid, status, reply) : -997;
  if (result != 0) return ProtocolFailure(result, reply);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on rcode:%d", kFun, reply.m_rcode);
  return 0;
}

// Uses RunWithConnection rather than Link(), and returns its result as it is, without folding it
// into -996 or writing a text to the reply.
int ChatMessageRoutines::SendVerifyCodeToMobile(int kind, uiadaptor::VerifyCodeRsp& reply,
                                                const std::string& mobile) {
  static const char* kFun = "bussiness::ChatMessageRoutines::SendVerifyCodeToMobile";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter kind:%d", kFun, kind);
  const int result =
      RunWithConnection([&](MainLink& link) { return link.GetVerifyCode(mobile, kind != 1, reply); });
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on ret:%d rcode:%d", kFun, result, reply.m_rcode);
  return result;
}

// Unlike SendVerifyCodeToMobile, this passes kind on unchanged.
int ChatMessageRoutines::CheckVerifyCode(int kind, uiadaptor::VerifyCodeRsp& reply, const std::string& mobile,
                                         const std::string& code) {
  static const char* kFun = "bussiness::ChatMessageRoutines::CheckVerifyCode";
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : enter kind:%d", kFun, kind);
  const int result =
      RunWithConnection([&](MainLink& link) { return link.CheckVerifyCode(mobile, code, kind, reply); });
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : on ret:%d rcode:%d", kFun, result, reply.m_rcode);
  return result;
}

// ---- the organisation push handler's look-ups ----

bool ChatMessageRoutines::FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) {
  // The order of the tests matters: the cache and out are checked before either is dereferenced.
  // False therefore means no cache, no place for the result, or no such user.
  return m_ptr_cache && out && m_ptr_cache->FindCompanyUser(uid, cid, *out);
}

// A false result does not tell a missing cache from an unknown department.
bool ChatMessageRoutines::FindDepartmentById(int pid, uiadaptor::DepartmentData* out) {
  return m_ptr_cache && out && m_ptr_cache->FindDepartmentById(pid, *out);
}

bool ChatMessageRoutines::FindCompanyById(int cid, uiadaptor::CompanyData* out) {
  return m_ptr_cache && out && m_ptr_cache->FindCompanyById(cid, *out);
}

}  // namespace bussiness
