/*
 * Keeps companies, departments and users in memory, turning UTF-8 records into wide-string items
 * on the way in and handing out copies. Each map has its own shared mutex; users_mu_ also guards
 * the default company and the two icon folders. Profiles go in through StoreUser and presence
 * through UpdateUserStatus, in either order, and neither overwrites what the other stored.
 * GetUserInfo joins a user with the position and department names of one company at the time of
 * reading.
 */
#include "facade/contact_cache.h"

#include <algorithm>
#include <mutex>

#include "common/safe_file_name.h"
#include "platform/clock.h"
#include "platform/codepage/utf8.h"

namespace {

using platform::Utf8ToWide;

std::wstring JoinName(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return folder.back() == L'/' ? folder + name : folder + L"/" + name;
}

// Incoming numbers are translated before they are stored, so the cache and the change test in
// UpdateUserStatus deal in CONTACT_ values only.
int MapStatus(int status) {
  switch (status) {
    case 1: return CONTACT_ONLINE;
    case 0: return CONTACT_OFFLINE;
    case 2: return CONTACT_AWAY;
    default: return CONTACT_OTHER;
  }
}

int MapDevice(int device) {
  switch (device) {
    case 0: return CONTACT_DEVICE_DESKTOP;
    case 1: return CONTACT_DEVICE_MOBILE;
    default: return CONTACT_DEVICE_UNKNOWN;
  }
}

}  // namespace

// With store "/s" and derived "/d", "a.png" gives /d/icon_a.ico, /d/large_a.png, /d/small_a.png,
// /d/greay_a.png and /s/a.png. file_name keeps the name as it came; an empty name leaves every
// path empty.
HeadIconPaths CContactCache::MakeHeadIconPaths(const std::wstring& image_name, const std::wstring& store,
                                               const std::wstring& derived) {
  HeadIconPaths paths;
  paths.file_name = image_name;
  if (image_name.empty()) return paths;
  // The name comes from the server: only a safe last component becomes a path.
  const std::wstring safe = Utf8ToWide(util::MakeSafeFileName(platform::WideToUtf8(image_name)));
  const size_t dot = safe.rfind(L'.');
  // Only the last extension goes: "a.b.png" has the stem "a.b". A name whose only dot comes first,
  // such as ".png", is kept whole rather than giving an empty stem.
  const std::wstring stem = dot == std::wstring::npos || dot == 0 ? safe : safe.substr(0, dot);
  paths.icon = JoinName(derived, L"icon_" + stem + L".ico");
  paths.large = JoinName(derived, L"large_" + safe);
  paths.small = JoinName(derived, L"small_" + safe);
  paths.grey = JoinName(derived, L"greay_" + safe);
  paths.original = JoinName(store, safe);
  return paths;
}

CompanyInfoItem CContactCache::AddCompany(const uiadaptor::CompanyData& company) {
  std::unique_lock<std::shared_mutex> lock(companies_mu_);
  CompanyInfoItem& item = companies_[company.cid];
  item.company_id = company.cid;
  item.reserved_first.clear();
  item.full_name = Utf8ToWide(company.full_name);
  item.short_name = Utf8ToWide(company.short_name);
  item.reserved_fourth.clear();
  item.country = Utf8ToWide(company.country);
  item.province = Utf8ToWide(company.province);
  item.city = Utf8ToWide(company.city);
  item.address = Utf8ToWide(company.address);
  item.postcode = Utf8ToWide(company.postcode);
  item.phone = Utf8ToWide(company.phone);
  item.fax = Utf8ToWide(company.fax);
  item.email = Utf8ToWide(company.email);
  item.web_address = Utf8ToWide(company.url);
  // The copy is made before the lock is released, so the caller never sees a half-written record.
  return item;
}

DepartmentItem CContactCache::AddDepartment(const uiadaptor::DepartmentData& department) {
  std::unique_lock<std::shared_mutex> lock(departments_mu_);
  // Users store department ids only, so a changed name shows in the next GetUserInfo without
  // touching any user.
  DepartmentItem& item = departments_[department.pid];
  item.department_id = department.pid;
  item.name = Utf8ToWide(department.name);
  return item;
}

// The copy returned has no position or departments, which StoreUser clears; GetUserInfo fills them
// for a chosen company.
UserInfoItem CContactCache::AddUser(const uiadaptor::CompanyUserData& user) {
  std::unique_lock<std::shared_mutex> lock(users_mu_);
  return StoreUser(user, nullptr);
}

// The old paths and the new name and small icon are taken under one lock, so they belong to the
// same update. previous stays empty for a new uid; for a user known only from a status it is set,
// but holds empty paths.
void CContactCache::RefreshUser(const uiadaptor::CompanyUserData& user, UserRefresh* out) {
  out->previous.reset();
  std::unique_lock<std::shared_mutex> lock(users_mu_);
  const UserInfoItem& info = StoreUser(user, &out->previous);
  out->name = info.name;
  out->small = info.head_icon.small;
}

// The caller holds users_mu_ exclusively, and may use the returned reference only while it does.
const UserInfoItem& CContactCache::StoreUser(const uiadaptor::CompanyUserData& user,
                                             std::optional<HeadIconPaths>* previous) {
  auto found = users_.find(user.uid);
  const bool existed = found != users_.end();
  UserEntry& entry = existed ? found->second : users_[user.uid];
  // Moving the old paths out is fine because head_icon is assigned anew below.
  if (previous && existed) *previous = std::move(entry.info.head_icon);
  // Departments and position are kept per company: an update for company 7 leaves those of company
  // 5 alone. The name, phones and other fields in info are shared, so the latest update wins
  // whichever company it came with.
  Membership& place = entry.memberships[user.cid];
  place.departments.assign(user.belongs_deparmentid_list.begin(), user.belongs_deparmentid_list.end());
  place.position = Utf8ToWide(user.position);
  UserInfoItem& info = entry.info;
  info.uid = user.uid;
  info.name = Utf8ToWide(user.username);
  info.signature = Utf8ToWide(user.personal_sig);
  info.phone = Utf8ToWide(user.phone);
  info.mobile = Utf8ToWide(user.mobile);
  info.short_phone = Utf8ToWide(user.short_phone);
  info.extension = Utf8ToWide(user.ext_phone);
  info.email = Utf8ToWide(user.email);
  info.search_text = Utf8ToWide(user.search_string);
  // These depend on the company asked for, so the stored record leaves them empty.
  info.position.clear();
  info.department_path.clear();
  info.department_ids.clear();
  if (std::find(info.companies.begin(), info.companies.end(), user.cid) == info.companies.end())
    info.companies.push_back(user.cid);
  info.head_icon = MakeHeadIconPaths(Utf8ToWide(user.img_url), head_icon_store_, derived_icon_folder_);
  // Presence is set for a new entry only; otherwise a profile refresh would show an online user as
  // offline.
  if (!existed) {
    info.status = CONTACT_OFFLINE;
    info.device = CONTACT_DEVICE_UNKNOWN;
    info.status_time = 0;
  }
  return info;
}

void CContactCache::UpdateUserStatus(const uiadaptor::UserStatusData& status, int* stored_status,
                                     int* stored_device, bool* changed) {
  const int mapped_status = MapStatus(status.status);
  const int mapped_device = MapDevice(status.platform);
  std::unique_lock<std::shared_mutex> lock(users_mu_);
  auto found = users_.find(status.uid);
  const bool existed = found != users_.end();
  // A status may arrive before the profile. The entry then holds just the uid and presence, and a
  // later StoreUser finds it and keeps them.
  UserInfoItem& info = existed ? found->second.info : users_[status.uid].info;
  // Compared before the fields are overwritten. A user not seen before counts as changed, even
  // when offline.
  const bool differs = !existed || info.status != mapped_status || info.device != mapped_device;
  info.uid = status.uid;
  info.status = mapped_status;
  info.device = mapped_device;
  // Renewed on each status, also when nothing differs.
  info.status_time = platform::TickMillis();
  if (stored_status) *stored_status = mapped_status;
  if (stored_device) *stored_device = mapped_device;
  if (changed) *changed = differs;
}

// Needs users_mu_ held. -1 asks for a choice: with memberships 3 and 8, a default of 8 gives 8 and
// a default of 5 gives 3; without memberships the default is given. Any other id comes back
// unchecked, so the user may have no membership there.
int64_t CContactCache::PickCompany(const UserEntry& entry, int64_t company_id) const {
  if (company_id != -1) return company_id;
  if (entry.memberships.count(default_company_) != 0) return default_company_;
  if (!entry.memberships.empty()) return entry.memberships.begin()->first;  // the lowest id
  return default_company_;
}

bool CContactCache::GetUserInfo(int64_t uid, int64_t company_id, UserInfoItem* out) const {
  std::shared_lock<std::shared_mutex> lock(users_mu_);
  auto found = users_.find(uid);
  // An unknown uid leaves *out untouched.
  if (found == users_.end()) return false;
  const UserEntry& entry = found->second;
  *out = entry.info;
  const int64_t company = PickCompany(entry, company_id);
  auto place = entry.memberships.find(company);
  // Still a success: the user is known but not a member of that company, so position and
  // departments stay empty.
  if (place == entry.memberships.end()) return true;
  out->position = place->second.position;
  // Code that needs both locks must take them in this order, or two threads could each hold one
  // and wait for the other.
  std::shared_lock<std::shared_mutex> departments(departments_mu_);  // nested: users, then departments
  for (int64_t id : place->second.departments) {
    auto department = departments_.find(id);
    // Left out of both results: departments 4 "Sales", 9 uncached and 6 "Support" give
    // "Sales,Support" and the ids 4 and 6.
    if (department == departments_.end()) continue;  // not cached: skipped
    if (!out->department_path.empty()) out->department_path += L",";
    out->department_path += department->second.name;
    out->department_ids.push_back(id);
  }
  return true;
}

bool CContactCache::GetUserStatus(int64_t uid, int* status, int* device) const {
  std::shared_lock<std::shared_mutex> lock(users_mu_);
  auto found = users_.find(uid);
  if (found == users_.end()) return false;
  *status = found->second.info.status;
  *device = found->second.info.device;
  return true;
}

bool CContactCache::GetHeadIconPaths(int64_t uid, HeadIconPaths* out) const {
  std::shared_lock<std::shared_mutex> lock(users_mu_);
  auto found = users_.find(uid);
  if (found == users_.end()) return false;
  *out = found->second.info.head_icon;
  return true;
}

// One lock covers both values; two separate getter calls could straddle a RefreshUser and mix old
// with new.
bool CContactCache::GetNameAndHeadIcon(int64_t uid, std::wstring* name, HeadIconPaths* head_icon) const {
  std::shared_lock<std::shared_mutex> lock(users_mu_);
  auto found = users_.find(uid);
  if (found == users_.end()) return false;
  *name = found->second.info.name;
  *head_icon = found->second.info.head_icon;
  return true;
}

bool CContactCache::GetCompanyInfo(int64_t company_id, CompanyInfoItem* out) const {
  std::shared_lock<std::shared_mutex> lock(companies_mu_);
  auto found = companies_.find(company_id);
  if (found == companies_.end()) return false;
  *out = found->second;
  return true;
}

int64_t CContactCache::GetUserCompanyId(int64_t uid) const {
  std::shared_lock<std::shared_mutex> lock(users_mu_);
  auto found = users_.find(uid);
  // Read directly, since GetDefaultCompanyId would lock users_mu_ a second time on this thread,
  // which a shared_mutex does not allow.
  if (found == users_.end()) return default_company_;
  return PickCompany(found->second, -1);
}

std::vector<UserInfoItem> CContactCache::SnapshotUsers() const {
  std::vector<UserInfoItem> users;
  {
    std::shared_lock<std::shared_mutex> lock(users_mu_);
    users.reserve(users_.size());
    for (const auto& [uid, entry] : users_) users.push_back(entry.info);
  }
  // Sorted after the unlock, so writers wait only for the copying. The order by uid does not
  // depend on how the map is arranged.
  std::sort(users.begin(), users.end(), [](const UserInfoItem& a, const UserInfoItem& b) { return a.uid < b.uid; });
  return users;
}

void CContactCache::SetDefaultCompanyId(int64_t company_id) {
  // PickCompany reads the default together with the memberships, hence the users' lock.
  std::unique_lock<std::shared_mutex> lock(users_mu_);
  default_company_ = company_id;
}

int64_t CContactCache::GetDefaultCompanyId() const {
  std::shared_lock<std::shared_mutex> lock(users_mu_);
  return default_company_;
}

// Applies to users stored from now on: paths already cached keep the old folder until StoreUser
// next runs for that user.
void CContactCache::SetHeadIconStore(const std::wstring& folder) {
  std::unique_lock<std::shared_mutex> lock(users_mu_);
  head_icon_store_ = folder;
}

void CContactCache::SetDerivedIconFolder(const std::wstring& folder) {
  std::unique_lock<std::shared_mutex> lock(users_mu_);
  derived_icon_folder_ = folder;
}
