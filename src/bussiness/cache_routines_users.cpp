// Short user records of users outside the organisation, the name look-ups
// built on them and on the company users, the own profile's company-user
// records, and the object-store tokens.
#include <algorithm>
#include <set>

#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "platform/clock.h"
#include "records/search_string.h"
#include "store/database_util.h"

namespace bussiness {

namespace {

// Store types of object-store transfers.
constexpr int kVoiceStore = 2;
// Types 4 and 5 cache their tokens per target, so a token fetched for one also answers a request
// for the other with the same target.
constexpr int kImageStore = 4;
constexpr int kSessionFileStore = 5;
// This type has a single token for all targets, kept outside the per-target map.
constexpr int kFileServerStore = 6;
// A token is reused until this long before it expires.
constexpr int64_t kTokenMarginSeconds = 200;

// A token that lasts 3600 seconds is reused for 3400: at 3399 elapsed seconds it is fresh, at 3400
// it is not. A fetch time of 0 means there is no token.
bool IsFresh(const uiadaptor::OssTokenData& token, int64_t now_ms) {
  if (token.fetch_time == 0 || now_ms < token.fetch_time) return false;  // a clock set back makes it stale
  // Must come before the subtraction below, which is unsigned: a lifetime of 100 seconds minus the
  // margin would wrap to a huge value and the token would look fresh for ages.
  if (token.expire_seconds <= static_cast<uint64_t>(kTokenMarginSeconds)) return false;
  const uint64_t elapsed = static_cast<uint64_t>((now_ms - token.fetch_time) / 1000);
  return elapsed < token.expire_seconds - kTokenMarginSeconds;
}

}  // namespace

// ---- short user records ----

bool CacheRoutines::FindUserShortInfoList(const std::vector<int>& uids,
                                          std::vector<uiadaptor::UserShortInfoData>& out) {
  // Appends the records it finds and skips unknown uids without an error, so a caller learns what
  // is missing by comparing uids.
  std::lock_guard<std::mutex> hold(m_user_mutex);
  for (int uid : uids) {
    auto it = m_user_short_info_map.find(uid);
    if (it != m_user_short_info_map.end()) out.push_back(it->second);
  }
  return true;
}

// The table is written first and without the user lock. Memory is updated even if that fails, so
// names remain available while the program runs; the result is true either way.
bool CacheRoutines::StoreUserShortInfoList(int uid, const std::vector<uiadaptor::UserShortInfoData>& list) {
  if (m_sptr_database_util && !m_sptr_database_util->UpdateUserShortInfoCache(uid, list)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : %u short user records not stored; kept in memory",
                  "bussiness::CacheRoutines::StoreUserShortInfoList", static_cast<unsigned>(list.size()));
  }
  std::lock_guard<std::mutex> hold(m_user_mutex);
  for (const uiadaptor::UserShortInfoData& record : list) m_user_short_info_map[record.uid] = record;
  return true;
}

// Answers from memory and requests only the rest. For {5, 3, 5} with 3 cached, the set drops the
// duplicate, only 5 is requested, and the reply lists 5 before 3.
int CacheRoutines::GetUserShortInfoFromDbAndNet(int uid, const std::vector<int>& uids,
                                                uiadaptor::GetUserShortInfoRsp& reply) {
  std::set<int> wanted(uids.begin(), uids.end());
  std::vector<uiadaptor::UserShortInfoData> cached;
  FindUserShortInfoList(std::vector<int>(wanted.begin(), wanted.end()), cached);
  for (const uiadaptor::UserShortInfoData& record : cached) wanted.erase(record.uid);
  int result = 0;
  if (wanted.empty()) {
    // No request fills the reply in this case, so the success code is set here.
    reply.m_rcode = 0;
  } else {
    ChatMessageRoutines* routines = Routines();
    result = routines ? routines->GetUserShortInfo(uid, std::vector<int>(wanted.begin(), wanted.end()), reply) : -996;
    // Both the call and the server's own code must be zero before records are kept.
    if (result == 0 && reply.m_rcode == 0) StoreUserShortInfoList(uid, reply.user_list);
  }
  // Cached records are added even after a failed request, so the list can be non-empty although
  // the result is an error.
  reply.user_list.insert(reply.user_list.end(), cached.begin(), cached.end());
  return result;
}

// A company user's name takes precedence over a short record. On false, name is not assigned here,
// and the text builders go on with the string they passed in.
bool CacheRoutines::GetUserNameFromCache(int uid, std::string& name) {
  uiadaptor::CompanyUserData user;
  if (FindUserByUid(uid, user)) {
    name = user.username;
    return true;
  }
  uiadaptor::UserShortInfoData record;
  if (!FindUserShortInfo(uid, record)) return false;
  name = record.name;
  return true;
}

bool CacheRoutines::GetUserNameFromDBAndNet(int uid, std::string& name) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : uid = %d", "bussiness::CacheRoutines::GetUserNameFromDBAndNet", uid);
  if (GetUserNameFromCache(uid, name)) return true;
  uiadaptor::GetUserShortInfoRsp reply;
  // May wait for the server, so it should not be called with one of the cache's locks held. A
  // single uid is requested, which is why the first record is the answer.
  if (GetUserShortInfoFromDbAndNet(GetCurrentLogonUser().uid, {uid}, reply) != 0 || reply.m_rcode != 0 ||
      reply.user_list.empty()) {
    return false;
  }
  name = reply.user_list.front().name;
  return true;
}

// ---- the own profile ----

bool CacheRoutines::UpdateCompanyUserInfo(int uid, const ProfileTexts& texts, const std::vector<int>& add_departments,
                                          const std::vector<int>& remove_departments, int request_result,
                                          std::vector<uiadaptor::CompanyUserData>& out) {
  // Applies an accepted profile change to the user's record in each of their companies. Does
  // nothing unless the request succeeded. The order is table first, cache second, so a failed
  // write leaves the cache unchanged.
  static const char* kFun = "bussiness::CacheRoutines::UpdateCompanyUserInfo";
  if (request_result != 0) return false;
  // A merge in between would otherwise store its rows in another order than
  // the cache took them.
  std::lock_guard<std::mutex> merge(m_organization_merge_mutex);
  std::vector<int> cids;
  {
    // Locks are taken in the order merge, then user; the reverse elsewhere could deadlock. The
    // company list is copied so that the user lock is free again during the look-ups and the table
    // write.
    std::lock_guard<std::mutex> hold(m_user_mutex);
    auto it = m_user_companies_map.find(uid);
    if (it != m_user_companies_map.end()) cids = it->second;
  }
  if (cids.empty()) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s : uid %d has no company here", kFun, uid);
    return false;
  }
  // Pairs each record field with the text that may replace it, so a new profile field needs just
  // one more row.
  const std::pair<std::string uiadaptor::CompanyUserData::*, const std::string*> fields[] = {
      {&uiadaptor::CompanyUserData::img_url, texts.head_image},
      {&uiadaptor::CompanyUserData::username, texts.name},
      {&uiadaptor::CompanyUserData::mobile, texts.mobile},
      {&uiadaptor::CompanyUserData::email, texts.email},
      {&uiadaptor::CompanyUserData::personal_sig, texts.personal_sig},
      {&uiadaptor::CompanyUserData::position, texts.position},
      {&uiadaptor::CompanyUserData::phone, texts.phone},
      {&uiadaptor::CompanyUserData::ext_phone, texts.ext_phone},
  };
  // The edits are collected here and reach the cache only once the table has accepted them all.
  std::vector<uiadaptor::CompanyUserData> changed;
  for (int cid : cids) {
    uiadaptor::CompanyUserData record;
    if (FindCompanyUser(uid, cid, record)) {
      record.operation_type = util::OPERATION_TYPE_UPDATE;
    } else {
      // Starts from a blank record, so nothing from the previous look-up can slip into the new
      // row.
      record = uiadaptor::CompanyUserData();
      record.uid = uid;
      record.cid = cid;
      record.operation_type = util::OPERATION_TYPE_INSERT;
    }
    // A null pointer leaves the field alone, while an empty string clears it.
    for (const auto& [field, value] : fields)
      if (value) record.*field = *value;
    std::vector<int>& departments = record.belongs_deparmentid_list;
    // Additions run before removals, so an id in both lists ends up removed if it was there at
    // most once. Departments {3, 5} with 5 and 8 added and 3 removed become {5, 8}.
    for (int pid : add_departments)
      if (std::find(departments.begin(), departments.end(), pid) == departments.end()) departments.push_back(pid);
    for (int pid : remove_departments) {
      auto first = std::find(departments.begin(), departments.end(), pid);
      if (first != departments.end()) departments.erase(first);
    }
    // Built last because it is derived from the record; any earlier and a search would still match
    // the old texts.
    record.search_string = util::BuildUserSearchString(record);
    changed.push_back(std::move(record));
  }
  if (!m_sptr_database_util || !m_sptr_database_util->UpdateCompanyUserCache(changed)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : the company users of uid %d were not stored", kFun, uid);
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(m_user_mutex);
    for (const uiadaptor::CompanyUserData& record : changed) {
      m_company_user_map[KeyOf(record.uid, record.cid)] = record;
      std::vector<int>& list = m_user_companies_map[record.uid];
      // Keeps the company list free of duplicates, since the loop above makes one record for each
      // entry in it.
      if (std::find(list.begin(), list.end(), record.cid) == list.end()) list.push_back(record.cid);
    }
  }
  out.insert(out.end(), changed.begin(), changed.end());
  return true;
}

// ---- object-store tokens ----

bool CacheRoutines::GetAliyunOssTokenByToUid(int uid, int store_type, int target_id, uiadaptor::OssTokenData& out) {
  // Returns a cached token while it is fresh and requests one otherwise. Store types outside the
  // four constants have no cache and go to the server every time.
  static const char* kFun = "bussiness::CacheRoutines::GetAliyunOssTokenByToUid";
  const int64_t now = platform::NowMillis();
  uiadaptor::OssTokenData cached;
  bool have = false;
  if (store_type == kVoiceStore || store_type == kImageStore || store_type == kSessionFileStore) {
    have = FindOssToken(target_id, cached);
  } else if (store_type == kFileServerStore) {
    std::lock_guard<std::mutex> hold(m_token_mutex);
    cached = m_file_server_token;
    have = cached.fetch_time != 0;
  }
  // A stale token is not erased; a later successful fetch overwrites it.
  if (have && IsFresh(cached, now)) {
    out = cached;
    return true;
  }
  ChatMessageRoutines* routines = Routines();
  if (!routines) return false;
  uiadaptor::GetAliyunOssTokenRsp reply;
  // No token lock is held during the request. Two threads may therefore both fetch, and the later
  // store wins.
  const int result = routines->GetAliyunOssToken(store_type, uid, target_id, reply);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : result = %d, rcode = %d, expire_seconds = %llu", kFun, result, reply.m_rcode,
                static_cast<unsigned long long>(reply.oss_token.expire_seconds));
  // On failure out is not written, and the cached token stays as it was.
  if (result != 0 || reply.m_rcode != 0) return false;
  out = reply.oss_token;
  if (store_type == kImageStore || store_type == kSessionFileStore) {
    StoreOssToken(target_id, out);
  } else if (store_type == kFileServerStore) {
    std::lock_guard<std::mutex> hold(m_token_mutex);
    m_file_server_token = out;
  }
  return true;
}

bool CacheRoutines::FindOssToken(int target_id, uiadaptor::OssTokenData& out) {
  std::lock_guard<std::mutex> hold(m_token_mutex);
  auto it = m_oss_tokens.find(target_id);
  if (it == m_oss_tokens.end()) return false;
  out = it->second;
  return true;
}

// Replaces any earlier token of the target.
bool CacheRoutines::StoreOssToken(int target_id, const uiadaptor::OssTokenData& token) {
  std::lock_guard<std::mutex> hold(m_token_mutex);
  m_oss_tokens[target_id] = token;
  return true;
}

void CacheRoutines::GetThumbnailSize(int& width, int& height) {
  // Both values are read under one lock, so the caller cannot get the width of one setting with
  // the height of another.
  std::lock_guard<std::mutex> hold(m_thumbnail_mutex);
  width = m_thumbnail_width;
  height = m_thumbnail_height;
}

}  // namespace bussiness
