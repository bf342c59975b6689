// COvAPI's look-ups for the UI side: a user's record and status, the
// organisation of the own companies and the stored sessions as rows. Each
// runs on its caller's thread and blocks for the adaptor's call.
#include <glog/logging.h>

#include <memory>

#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "uiadaptor/ui_adaptor.h"

// Mode 1 asks the contact cache alone, mode 2 the local database, and mode 3 falls back to the
// server and also starts the fetch of a missing head image. Other modes fail without touching the
// output.
bool COvAPI::GetUserInfo(int64_t uid, int64_t company_id, UserInfoItem& out, int mode) {
  if (mode == 1) {
    if (!contact_cache_.GetUserInfo(uid, company_id, &out)) return false;
    CheckHeadIconFiles(out.head_icon);
    return true;
  }
  if (mode != 2 && mode != 3) return false;
  std::vector<uiadaptor::CompanyUserData> records;
  {
    // The inner block ends the use of the adaptor before the cache is filled and the job is
    // started.
    AdaptorUse adaptor(*this);
    if (!adaptor) return false;
    const bool read =
        adaptor->GetUserInfoFromDBByCid(static_cast<int>(uid), {static_cast<int>(company_id)}, records) &&
        !records.empty();
    if (!read) {
      if (mode == 2) return false;
      uiadaptor::GetUserShortInfoRsp reply;
      if (adaptor->GetUserShortInfoFromDbAndNet(own_uid_.load(), {static_cast<int>(uid)}, reply) != 0 ||
          reply.user_list.empty())
        return false;
      // The short reply has no full record, so one is built from its uid, name and image address;
      // the other fields keep their defaults.
      uiadaptor::CompanyUserData user;
      user.uid = reply.user_list.front().uid;
      user.username = reply.user_list.front().name;
      user.img_url = reply.user_list.front().img_url;
      records.assign(1, user);
    }
  }
  for (const uiadaptor::CompanyUserData& record : records) (void)contact_cache_.AddUser(record);
  // The result is read back from the cache, so all modes return the same form of record. It can
  // still fail after a good read, when the cache has no entry for this user and company.
  if (!contact_cache_.GetUserInfo(uid, company_id, &out)) return false;
  if (mode == 3) {
    // The head image is fetched on a thread of its own: the UI thread calls
    // this, and a download would hold it.
    UserInfoItem user = out;
    (void)StartJob([user](COvAPI& api) {
      api.OnCheckHeadIconResource(std::make_unique<std::vector<UserInfoItem>>(1, user));
    });
  }
  // Covers only what is on disk at this moment; images fetched by the job are announced later
  // through HeadIconHandler.
  CheckHeadIconFiles(out.head_icon);
  return true;
}

// The own user is reported online on a desktop without any look-up. Mode 1 reads the cache and
// mode 3 asks the server. Any other mode returns true without writing the outputs, so the caller
// has to preset them.
bool COvAPI::GetUserStatus(int64_t uid, int& status, int& device, int mode) {
  if (uid == own_uid_.load()) {
    status = CONTACT_ONLINE;
    device = CONTACT_DEVICE_DESKTOP;
    return true;
  }
  if (mode == 1) return contact_cache_.GetUserStatus(uid, &status, &device);
  if (mode != 3) return true;
  uiadaptor::GetUserStatusRsp reply;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return false;
    if (adaptor->GetUserStatusFromNet(own_uid_.load(), {}, {static_cast<int>(uid)}, 0, reply) != 0 ||
        reply.m_rcode != 0)
      return false;
  }
  // A user missing from the reply is taken as offline. Without this entry the cache would keep the
  // last known status.
  if (reply.user_status_list.empty()) {
    uiadaptor::UserStatusData offline;
    offline.uid = static_cast<int>(uid);
    reply.user_status_list.push_back(offline);
  }
  std::vector<UserInfoItem> changed;
  for (const uiadaptor::UserStatusData& entry : reply.user_status_list) {
    bool differs = false;
    contact_cache_.UpdateUserStatus(entry, nullptr, nullptr, &differs);
    // Unchanged users are skipped, so the handler is called only for real changes.
    if (!differs) continue;
    UserInfoItem user;
    // Mode 1 keeps this loop to the cache, with no adaptor call per user. A user the cache doesn't
    // know is left out of the notice.
    if (GetUserInfo(entry.uid, current_company_id_.load(), user, 1)) changed.push_back(std::move(user));
  }
  (void)contact_cache_.GetUserStatus(uid, &status, &device);
  if (!changed.empty()) (void)UserStatusListHandler.Call(changed);
  return true;
}

// Returns 0 for success and 1 for any failure. The nodes are cleared first, so a failed request
// leaves no earlier ones behind.
int COvAPI::GetOrganizationByCidList(OrganizationChange& change) {
  change.nodes.clear();
  change.full = true;
  uiadaptor::GetOrganizationByCidListRsp reply;
  int result;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return 1;
    result = adaptor->GetOgnizationInfoFromNetByCidList(own_uid_.load(), GetCompanyIdList(), reply);
  }
  // A refusal of the server counts as a failure as well.
  if (result == 0 && reply.m_rcode != 0) result = reply.m_rcode;
  if (result != 0) {
    LOG(ERROR) << "GetOgnizationInfoFromNetByCidList Failed! code: " << result;
    return 1;
  }
  return MakeOrgNodeItems(reply.node_list, &change.nodes) ? 0 : 1;
}

// The result is 0 even without an adaptor; callers can tell only from the rows whether anything
// was read.
int COvAPI::GetLatestSessions(std::vector<CRecentSessionItem>& items, int uid) {
  std::vector<uiadaptor::SessionData> sessions;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return 0;
    (void)adaptor->GetLatestSessionsFromDB(uid, sessions);
  }
  SessionDataStore* store = session_data_store_.load();
  for (const uiadaptor::SessionData& session : sessions) {
    CRecentSessionItem item;
    if (!MakeRecentSessionItem(session, item)) continue;
    const SessionIdentity identity(item.key);
    std::shared_ptr<CSessionData> data;
    // Only sessions that already have data get new marks; none is created for a mere row.
    if (store != nullptr && store->Find(identity.GetId(), identity.GetType(), data)) {
      SessionMessageMarks marks;
      marks.msg_id = session.last_message_id;
      marks.unsent_seq = 0;
      marks.value = session.latest_message_date_time;
      data->SetLastMarks(marks);
      // First and last marks start at the same message. With last message 500 both become 500 and
      // 0, and history requests then work back from there.
      data->SetFirstMarks(marks);
    }
    items.push_back(std::move(item));
  }
  return 0;
}
