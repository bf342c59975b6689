// COvAPI's builders of what the UI lists show: recent-session rows,
// organisation rows, the status look of a head icon, and the head images'
// derived files with the list of those still to fetch.
#include <glog/logging.h>

#include <memory>
#include <optional>
#include <string>

#include "common/ov_utils.h"
#include "facade/chat_content_context.h"
#include "facade/head_icon_files.h"
#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"

namespace {

using chat_content::JoinFolder;
using platform::Utf8ToWide;

// These two are the only operation types that touch the session data store; with any other value
// MakeRecentSessionItem still builds an add-or-update row but leaves the stored members alone.
constexpr int kOperationInsert = 0;
constexpr int kOperationDelete = 2;

// The last component of a name after "/" or "\".
std::wstring LastComponent(const std::wstring& name) {
  // find_last_of takes its argument as a set, so whichever separator comes last wins: "a/b\c.png"
  // gives "c.png". A name without a separator comes back whole, and one ending in a separator
  // gives an empty text.
  const size_t cut = name.find_last_of(L"/\\");
  return cut == std::wstring::npos ? name : name.substr(cut + 1);
}

}  // namespace

// Takes the paths by reference and may rewrite them, so a caller that still needs the recorded
// ones passes a copy. CollectMissingHeadIcons reads a true result as nothing left to fetch.
bool COvAPI::CheckHeadIconFiles(HeadIconPaths& paths) const {
  head_icons::Defaults defaults;
  defaults.head_image = GetPath(PATH_DEFAULT_HEAD_IMAGE);
  defaults.person_icon = GetPath(PATH_DEFAULT_PERSON_ICON);
  return head_icons::CheckFiles(paths, defaults);
}

// The result is true whatever the status. An unknown status leaves both outputs alone, so the
// caller must have set them to something usable beforehand.
bool COvAPI::GetStatusIconAttr(const std::wstring& path, int status, int device, std::wstring& icon,
                               std::wstring& overlay) const {
  switch (status) {
    case CONTACT_ONLINE:
      icon = path;
      overlay = device == CONTACT_DEVICE_MOBILE
                    ? L"file='" + JoinFolder(GetPath(PATH_RESOURCES), L"status/mobile_online.png") + L"' dest='7,0,22,20'"
                    : std::wstring();
      break;
    case CONTACT_OFFLINE:
    case CONTACT_OTHER:
      // Here the icon stops being a plain path and becomes an attribute text: "a.png" turns into
      // "file='a.png' fade='80'". Whatever draws the icon has to accept both forms.
      icon = L"file='" + path + L"' fade='80'";
      overlay.clear();
      break;
    case CONTACT_AWAY:
      icon = path;
      overlay = L"file='" + JoinFolder(GetPath(PATH_RESOURCES), L"status/leave.png") + L"' dest='8,8,22,20'";
      break;
    default:
      break;  // both as they were
  }
  return true;
}

// Fails only on an empty member list, and does so before the item is touched. A user who can't be
// found doesn't fail the row.
bool COvAPI::MakeRecentSessionItem(const uiadaptor::SessionData& s, CRecentSessionItem& item) {
  const std::vector<int>& members = s.muti_persion_session_uid_list;
  if (members.empty()) return false;
  int64_t id = s.session_id;
  // A two-person row is keyed by the peer's uid, not by the session's own id, and the own uid may
  // stand at either end of the list. With own uid 7, both {7, 12} and {12, 7} give 12; the second
  // takes the front because its last member is the own user.
  if (s.session_type == SESSION_TYPE_TWO_PERSON) {
    id = members.back();
    if (id == own_uid_.load()) id = members.front();
  }
  // A type outside the known range becomes SESSION_TYPE_NONE, which then goes into the key and the
  // store lookup and selects the logo icon below.
  const int type = s.session_type >= SESSION_TYPE_TWO_PERSON && s.session_type <= SESSION_TYPE_NOTICE_FOLLOW_UP
                       ? s.session_type
                       : SESSION_TYPE_NONE;
  // The icons are appended further down, so a reused item must start empty or it would keep those
  // of its former session.
  item = CRecentSessionItem();
  item.key = SessionIdentity::MakeText(id, type);
  item.state = s.operation_type == kOperationDelete ? RECENT_SESSION_REMOVE : RECENT_SESSION_ADD_OR_UPDATE;
  const std::wstring default_head = GetPath(PATH_DEFAULT_HEAD_IMAGE);
  // A member's record from the cache, else from the store or the server.
  auto find_user = [this](int64_t uid, int64_t company, UserInfoItem& user) {
    if (contact_cache_.GetUserInfo(uid, company, &user)) {
      CheckHeadIconFiles(user.head_icon);
      return true;
    }
    return GetUserInfo(uid, company, user, 3);
  };
  switch (type) {
    case SESSION_TYPE_TWO_PERSON: {
      UserInfoItem user;
      std::wstring small = default_head;
      int status = CONTACT_OFFLINE, device = CONTACT_DEVICE_DESKTOP;
      // The peer is looked up under the peer's own company, while the group branch below uses the
      // current one. When the lookup fails, the row still appears, with the default head image
      // faded as offline.
      if (find_user(id, contact_cache_.GetUserCompanyId(id), user)) {
        if (!user.head_icon.small.empty()) small = user.head_icon.small;
        status = user.status;
        device = user.device;
      }
      std::wstring icon;
      GetStatusIconAttr(small, status, device, icon, item.status_overlay);
      item.icons.push_back(icon);
      break;
    }
    case SESSION_TYPE_MULTI_PERSON: {
      const int64_t company = current_company_id_.load();
      for (int member : members) {
        UserInfoItem user;
        const bool found = find_user(member, company, user);
        // One icon is pushed for every member, in list order, with the default image standing in
        // for a missing one, so icon positions keep matching member positions.
        item.icons.push_back(found && !user.head_icon.small.empty() ? user.head_icon.small : default_head);
      }
      break;
    }
    case SESSION_TYPE_NOTICE:
    case SESSION_TYPE_NOTICE_FOLLOW_UP:
      item.icons.push_back(JoinFolder(GetPath(PATH_RESOURCES), L"notify_icon.png"));
      break;
    default:
      item.icons.push_back(JoinFolder(GetPath(PATH_RESOURCES), L"logo/logo.png"));
      break;
  }
  // A removed row carries its key, state and icons only; its texts, counters and time keep their
  // initial values.
  if (item.state != RECENT_SESSION_REMOVE) {
    item.title = Utf8ToWide(s.name);
    item.preview = Utf8ToWide(s.latest_message_text);
    item.time_text = Utf8ToWide(s.latest_message_time_text);
    item.unread = s.unread_message_count;
    item.time = static_cast<uint64_t>(s.latest_message_date_time);
    item.stay_on_top = s.if_stay_on_top;
  }
  // The store is optional. It is addressed by the same id and type as the row's key, so an insert
  // and a later delete of one session meet the same entry.
  if (SessionDataStore* store = session_data_store_.load()) {
    if (s.operation_type == kOperationInsert) {
      if (auto data = store->GetOrCreate(id, type)) data->SetMembers(std::vector<int64_t>(members.begin(), members.end()));
    } else if (s.operation_type == kOperationDelete) {
      store->Remove(id, type);
    }
  }
  return true;
}

// Returns false only for a null node. Passing uids promises that the caller will have the
// collected head images checked later, which allows the cheap path for persons; with a null
// pointer the cached variants are checked here.
bool COvAPI::MakeOrgNodeItem(const uiadaptor::OrganizationNodePtr& node, OrgNodeItem& item,
                             std::vector<int64_t>* uids) {
  if (!node) return false;
  // The casts below are unchecked, so the type number has to agree with the node's real class.
  switch (node->GetType()) {
    case 2: {
      const auto& user = static_cast<const uiadaptor::OrganizationNodePerson&>(*node).user;
      CContactCache::UserRefresh refreshed;
      // The refresh hands back the new small path together with the paths cached before it;
      // comparing the two shows whether the image has changed.
      contact_cache_.RefreshUser(user, &refreshed);
      std::optional<HeadIconPaths>& cached = refreshed.previous;  // before the refresh
      item.id = std::to_wstring(user.uid);
      item.name = std::move(refreshed.name);
      item.type = ORG_NODE_PERSON;
      item.company_flag = 0;
      item.update_time = user.update_time;
      std::wstring& fresh = refreshed.small;
      // The disk is asked last, only once the cheaper tests have passed.
      if (uids && cached && !fresh.empty() && fresh == cached->small && COvUtils::IsFileExist(fresh, false)) {
        // The row shows the small file, which is there; the other variants
        // are checked with the collected uids on the head-image thread, so
        // a tree of thousands costs one look at the disk per person here.
        item.icon = std::move(fresh);
      } else {
        // Order of preference: the refreshed small file if it exists, then the cached one as the
        // check left it, then the default image for a person not cached before.
        std::wstring small = GetPath(PATH_DEFAULT_HEAD_IMAGE);
        bool small_exists = false;
        if (cached) {
          small_exists = CheckHeadIconFiles(*cached) && !cached->small.empty();
          small = cached->small;
        }
        // The refreshed small file when it exists; the check above has just
        // confirmed it when the path is unchanged.
        if (!fresh.empty() && ((small_exists && fresh == small) || COvUtils::IsFileExist(fresh, false)))
          item.icon = std::move(fresh);
        else
          item.icon = std::move(small);
      }
      // The head-image check reads the paths from the cache when it runs: a
      // tree of thousands keeps only the uids until then.
      if (uids) uids->push_back(user.uid);
      break;
    }
    case 1: {
      const auto& department = static_cast<const uiadaptor::OrganizationNodeDepartment&>(*node).department;
      const DepartmentItem added = contact_cache_.AddDepartment(department);
      item.id = std::to_wstring(department.pid);
      item.name = added.name;
      item.type = ORG_NODE_DEPARTMENT;
      item.company_flag = 0;
      item.icon.clear();
      item.update_time = department.update_time;
      break;
    }
    case 3: {
      const auto& company = static_cast<const uiadaptor::OrganizationNodeCompany&>(*node).company;
      const CompanyInfoItem added = contact_cache_.AddCompany(company);
      item.id = std::to_wstring(company.cid);
      item.name = added.full_name;
      item.type = ORG_NODE_COMPANY;
      item.company_flag = 1;
      item.icon.clear();
      item.update_time = company.update_time;
      break;
    }
    default:
      return true;  // the row untouched
  }
  item.node_index = std::to_wstring(node->unique_id);
  // A father_id of 0 marks a top-level node, which the row expresses as an empty parent index.
  item.parent_index = node->father_id == 0 ? std::wstring() : std::to_wstring(node->father_id);
  item.sibling_index.clear();
  item.badge.clear();
  return true;
}

bool COvAPI::MakeOrgNodeItems(const uiadaptor::OrganizationNodeList& nodes, std::vector<OrgNodeItem>* items) {
  items->clear();
  items->reserve(nodes.size());
  // Counted ahead of the main loop because a department may come before its company in the list,
  // and whether company rows are kept depends on the total.
  size_t companies = 0, persons = 0;
  for (const auto& node : nodes) {
    if (!node) continue;
    companies += node->GetType() == 3;
    persons += node->GetType() == 2;
  }
  // Shared with the job below, which can still be running after this call has returned.
  auto uids = std::make_shared<std::vector<int64_t>>();
  uids->reserve(persons);
  for (const auto& node : nodes) {
    OrgNodeItem row;
    if (!MakeOrgNodeItem(node, row, uids.get())) continue;
    if (companies == 1) {
      if (node->GetType() == 3) continue;  // the one company is the list itself
      // With the company row dropped, a department whose father_id is 1 would point at a missing
      // parent; clearing the index makes it a top-level row.
      if (node->GetType() == 1 && row.parent_index == L"1") row.parent_index.clear();
    }
    items->push_back(std::move(row));
  }
  if (!uids->empty() && HasAdaptor()) {
    // The fetches wait for the object store: never on the caller's thread.
    (void)StartJob([uids](COvAPI& api) {
      // Only uid and head_icon are filled in these records, and persons whose paths are no longer
      // cached are left out.
      auto users = std::make_unique<std::vector<UserInfoItem>>();
      users->reserve(uids->size());
      for (int64_t uid : *uids) {
        UserInfoItem user;
        user.uid = uid;
        if (api.contact_cache_.GetHeadIconPaths(uid, &user.head_icon)) users->push_back(std::move(user));
      }
      api.OnCheckHeadIconResource(std::move(users));
    });
  }
  return true;
}

// Appends to downloads without clearing it, so entries already there are kept.
bool COvAPI::CollectMissingHeadIcons(const std::vector<UserInfoItem>& users,
                                     std::vector<MessageContentInfo>& downloads) const {
  for (const UserInfoItem& user : users) {
    if (user.head_icon.file_name.empty()) continue;
    // The check works on a copy because local_path below must come from the paths as recorded, not
    // as the check may have changed them.
    HeadIconPaths paths = user.head_icon;
    if (CheckHeadIconFiles(paths)) continue;
    MessageContentInfo download;
    download.id = 0;
    download.session_type = SESSION_TYPE_TWO_PERSON;
    download.thumbnail_wanted = 0;
    download.sender_uid = user.uid;
    download.content_kind = CONTENT_HEAD_ICON;
    // The request names the file by its last component alone: "img/face.png" is asked for as
    // "face.png", while local_path keeps the full place to store it.
    download.file_id = LastComponent(user.head_icon.file_name);
    // The store's path of the name as it was made safe.
    download.local_path = user.head_icon.original;
    downloads.push_back(std::move(download));
  }
  return true;
}
