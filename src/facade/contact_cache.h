// CContactCache: the UI side's in-memory directory of the people,
// departments and companies the client has seen, serving user records ready
// to show (wide texts, the department path and position in a chosen company,
// presence, head-icon files). Entries are added or refreshed, never removed.
//
// Threads: any thread. Three parts, each under its own shared lock (readers
// share it); the one nested order is users, then departments. Results are
// copies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "facade/contact_records.h"
#include "records/account_data.h"
#include "records/organization_data.h"

class CContactCache {
 public:
  CContactCache() = default;
  CContactCache(const CContactCache&) = delete;
  CContactCache& operator=(const CContactCache&) = delete;

  CompanyInfoItem AddCompany(const uiadaptor::CompanyData& company);
  DepartmentItem AddDepartment(const uiadaptor::DepartmentData& department);
  // A user's record in one company; the presence of a known user stays.
  UserInfoItem AddUser(const uiadaptor::CompanyUserData& user);
  // AddUser for a caller that needs only a few fields of the refreshed
  // record (an organisation tree adds thousands): `previous` holds the
  // head-icon paths the entry had, and stays empty for a uid not cached yet;
  // `small` is the refreshed small head-icon path.
  struct UserRefresh {
    std::optional<HeadIconPaths> previous;
    std::wstring name;
    std::wstring small;
  };
  void RefreshUser(const uiadaptor::CompanyUserData& user, UserRefresh* out);
  // Stores the mapped status (1 online, 0 offline, 2 away, else other) and
  // device (0 desktop, 1 mobile, else unknown) with the time of the change;
  // *changed (when given) is true for a new entry or a different value.
  // An unknown uid gets an entry with only the uid and the presence.
  void UpdateUserStatus(const uiadaptor::UserStatusData& status, int* stored_status, int* stored_device,
                        bool* changed = nullptr);

  // The user's record with the department path and position of `company_id`
  // (-1: the default company when the user is in it, else the user's first
  // company in id order); false when the uid is not cached.
  bool GetUserInfo(int64_t uid, int64_t company_id, UserInfoItem* out) const;
  bool GetUserStatus(int64_t uid, int* status, int* device) const;
  bool GetHeadIconPaths(int64_t uid, HeadIconPaths* out) const;
  // Only the name and head-image files, for what a chat message shows of
  // its sender (no department texts built); false when the uid is not cached.
  bool GetNameAndHeadIcon(int64_t uid, std::wstring* name, HeadIconPaths* head_icon) const;
  bool GetCompanyInfo(int64_t company_id, CompanyInfoItem* out) const;
  // The default company when the user is in it, else the user's first
  // company in id order, else the default company.
  int64_t GetUserCompanyId(int64_t uid) const;
  // Every cached user, in ascending uid order (without company texts).
  std::vector<UserInfoItem> SnapshotUsers() const;

  void SetDefaultCompanyId(int64_t company_id);
  int64_t GetDefaultCompanyId() const;
  // The signed-in user's head-icon folder (downloaded originals) and the
  // temporary folder's "AppCache/headicon" (derived icons); existing entries
  // keep the paths they were built with until they are added again.
  void SetHeadIconStore(const std::wstring& folder);
  void SetDerivedIconFolder(const std::wstring& folder);

  // The five paths of a head image name (a server's text) under the two
  // folders: the name as util::MakeSafeFileName maps it, the file name field
  // keeping the text itself.
  static HeadIconPaths MakeHeadIconPaths(const std::wstring& image_name, const std::wstring& store,
                                         const std::wstring& derived);

 private:
  struct Membership {
    std::vector<int64_t> departments;
    std::wstring position;
  };
  struct UserEntry {
    UserInfoItem info;
    std::map<int64_t, Membership> memberships;  // company id -> the user's place there
  };
  int64_t PickCompany(const UserEntry& entry, int64_t company_id) const;  // users lock held
  // AddUser's work, the users lock held; *previous as in UserRefresh.
  const UserInfoItem& StoreUser(const uiadaptor::CompanyUserData& user, std::optional<HeadIconPaths>* previous);

  mutable std::shared_mutex users_mu_;
  std::unordered_map<int64_t, UserEntry> users_;  // guarded by users_mu_
  int64_t default_company_ = 0;                   // guarded by users_mu_
  std::wstring head_icon_store_;                  // guarded by users_mu_
  std::wstring derived_icon_folder_;              // guarded by users_mu_

  mutable std::shared_mutex departments_mu_;
  std::unordered_map<int64_t, DepartmentItem> departments_;  // guarded by departments_mu_

  mutable std::shared_mutex companies_mu_;
  std::unordered_map<int64_t, CompanyInfoItem> companies_;  // guarded by companies_mu_
};
