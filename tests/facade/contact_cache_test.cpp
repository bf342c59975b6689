// The contact cache: presence mapping and change flags, users in several
// companies with their paths and positions, the company pick, head-icon
// paths from a server's name, and the ordered snapshot.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "facade/contact_cache.h"

namespace {

// Feeds hand-built user, department, company and presence records into a new CContactCache in each
// test and checks what the cache gives back. Presence arrives through UpdateUserStatus and user
// records through AddUser, in either order, and both end up in one entry per uid. Reads take a
// company id, or -1 to let the cache choose using the default company. The last test runs writers
// and readers on several threads and joins them before it takes the snapshot.
uiadaptor::CompanyUserData User(int uid, int cid, std::vector<int> departments, const char* position,
                                const char* image = "") {
  uiadaptor::CompanyUserData u;
  u.uid = uid;
  u.cid = cid;
  u.username = "User " + std::to_string(uid);
  u.belongs_deparmentid_list = std::move(departments);
  u.position = position;
  u.img_url = image;
  return u;
}

uiadaptor::DepartmentData Department(int cid, int id, const char* name) {
  uiadaptor::DepartmentData d;
  d.cid = cid;
  d.pid = id;
  d.name = name;
  return d;
}

// The rows run in order against one cache, so a row's expected change flag depends on what the
// rows before it stored.
TEST(ContactCache, PresenceIsMappedAndOnlyNewOrDifferentValuesAreChanges) {
  CContactCache cache;
  struct Case {
    int uid, status, device;
    int want_status, want_device;
    bool want_changed;
  };
  // The comparison is made on mapped values. Raw status 7 with device 9 is stored as 4 and 3;
  // status 7 with device 5 maps to 4 and 3 again, so the last row reports no change.
  const Case cases[] = {
      {5, 1, 0, 1, 1, true},   // unknown uid: a new entry
      {5, 1, 0, 1, 1, false},  // the same again
      {5, 0, 0, 2, 1, true},   {5, 2, 1, 3, 2, true}, {5, 7, 9, 4, 3, true},
      {5, 7, 5, 4, 3, false},  // other values map to the same stored ones
  };
  for (const Case& c : cases) {
    int status = 0, device = 0;
    bool changed = false;
    // The initializer takes the device before the status, the reverse of the order in Case;
    // swapping them would still compile.
    cache.UpdateUserStatus({c.uid, c.device, c.status, 0}, &status, &device, &changed);
    EXPECT_EQ(status, c.want_status) << c.status;
    EXPECT_EQ(device, c.want_device) << c.device;
    EXPECT_EQ(changed, c.want_changed) << c.status << "/" << c.device;
  }
  // Presence alone creates an entry: the lookup succeeds with an empty name and path, and the
  // update has stamped a time.
  UserInfoItem info;
  ASSERT_TRUE(cache.GetUserInfo(5, -1, &info));
  EXPECT_EQ(info.uid, 5);
  EXPECT_TRUE(info.name.empty());
  EXPECT_TRUE(info.department_path.empty());
  EXPECT_GT(info.status_time, 0u);
  EXPECT_FALSE(cache.GetUserInfo(6, -1, &info));
  int status = 0, device = 0;
  EXPECT_FALSE(cache.GetUserStatus(6, &status, &device));
}

// The company list keeps the order in which companies were first added, {5, 3}. Adding company 5
// again replaces the position with "Lead" but puts no second 5 in the list.
TEST(ContactCache, AUserInTwoCompaniesKeepsOneEntryAndEachCompanysPlace) {
  CContactCache cache;
  cache.AddDepartment(Department(3, 31, "Sales"));
  cache.AddDepartment(Department(3, 32, "North"));
  cache.AddDepartment(Department(5, 51, "Labs"));
  cache.UpdateUserStatus({9, 1, 1, 0}, nullptr, nullptr);
  cache.AddUser(User(9, 5, {51}, "Engineer"));
  cache.AddUser(User(9, 3, {31, 99, 32}, "Manager"));  // 99 is not cached: skipped
  cache.AddUser(User(9, 5, {51}, "Lead"));             // the same company again: once

  UserInfoItem info;
  ASSERT_TRUE(cache.GetUserInfo(9, 3, &info));
  EXPECT_EQ(info.companies, (std::vector<int>{5, 3}));
  EXPECT_EQ(info.status, CONTACT_ONLINE);  // the earlier presence stays
  EXPECT_EQ(info.device, CONTACT_DEVICE_MOBILE);
  EXPECT_EQ(info.department_path, L"Sales,North");
  // The uncached department 99 is missing from the ids as well as from the path.
  EXPECT_EQ(info.department_ids, (std::vector<int64_t>{31, 32}));
  EXPECT_EQ(info.position, L"Manager");
  ASSERT_TRUE(cache.GetUserInfo(9, 5, &info));
  EXPECT_EQ(info.department_path, L"Labs");
  EXPECT_EQ(info.position, L"Lead");

  // -1: the default company when the user is in it, else the lowest id.
  struct Pick {
    int64_t default_company;
    const wchar_t* want_path;
    int64_t want_company;
  };
  // Defaults 0 and 8 are not among the user's companies, so company 3 is picked as the lowest id,
  // although 5 was added first.
  const Pick picks[] = {{5, L"Labs", 5}, {3, L"Sales,North", 3}, {0, L"Sales,North", 3}, {8, L"Sales,North", 3}};
  for (const Pick& p : picks) {
    cache.SetDefaultCompanyId(p.default_company);
    ASSERT_TRUE(cache.GetUserInfo(9, -1, &info));
    EXPECT_EQ(info.department_path, p.want_path) << p.default_company;
    EXPECT_EQ(cache.GetUserCompanyId(9), p.want_company) << p.default_company;
  }
  // The default is still 8 from the last row of the loop above.
  EXPECT_EQ(cache.GetUserCompanyId(12345), 8);  // unknown: the default company
  // A new user added without presence is offline on an unknown device.
  cache.AddUser(User(2, 3, {}, ""));
  ASSERT_TRUE(cache.GetUserInfo(2, -1, &info));
  EXPECT_EQ(info.status, CONTACT_OFFLINE);
  EXPECT_EQ(info.device, CONTACT_DEVICE_UNKNOWN);
  EXPECT_EQ(info.status_time, 0u);
}

// The derived images go under one folder and the original under the other. Both use only the last
// component of the server's name, so "../../evil.png" becomes evil, while file_name keeps the raw
// text.
TEST(ContactCache, HeadIconPathsUseASafeNameUnderTheTwoFolders) {
  CContactCache cache;
  cache.SetHeadIconStore(L"/u/1001/usericon");
  cache.SetDerivedIconFolder(L"/t/AppCache/headicon");
  struct Case {
    const char* image;
    const wchar_t* icon;
    const wchar_t* large;
    const wchar_t* original;
  };
  const Case cases[] = {
      {"a.png", L"/t/AppCache/headicon/icon_a.ico", L"/t/AppCache/headicon/large_a.png", L"/u/1001/usericon/a.png"},
      {"../../evil.png", L"/t/AppCache/headicon/icon_evil.ico", L"/t/AppCache/headicon/large_evil.png",
       L"/u/1001/usericon/evil.png"},
      {"", L"", L"", L""},
  };
  int uid = 1;
  for (const Case& c : cases) {
    cache.AddUser(User(uid, 3, {}, "", c.image));
    HeadIconPaths paths;
    // The increment belongs here, after AddUser has used the same uid. The empty image still
    // returns true, with empty paths.
    ASSERT_TRUE(cache.GetHeadIconPaths(uid++, &paths));
    // Builds the wide string by widening char by char, which is right only for ASCII names like
    // these.
    EXPECT_EQ(paths.file_name, std::wstring(c.image, c.image + std::char_traits<char>::length(c.image)));
    EXPECT_EQ(paths.icon, c.icon) << c.image;
    EXPECT_EQ(paths.large, c.large) << c.image;
    EXPECT_EQ(paths.original, c.original) << c.image;
  }
  HeadIconPaths a;
  ASSERT_TRUE(cache.GetHeadIconPaths(1, &a));
  EXPECT_EQ(a.small, L"/t/AppCache/headicon/small_a.png");
  EXPECT_EQ(a.grey, L"/t/AppCache/headicon/greay_a.png");

  // What a message shows of its sender: the record's name and head image.
  std::wstring name = L"kept";
  HeadIconPaths shown;
  ASSERT_TRUE(cache.GetNameAndHeadIcon(1, &name, &shown));
  UserInfoItem info;
  ASSERT_TRUE(cache.GetUserInfo(1, -1, &info));
  EXPECT_EQ(name, L"User 1");
  EXPECT_EQ(name, info.name);
  EXPECT_EQ(shown.small, a.small);
  EXPECT_EQ(shown.original, a.original);
  EXPECT_FALSE(cache.GetNameAndHeadIcon(77, &name, &shown));
}

TEST(ContactCache, CompaniesSnapshotAndConcurrentUse) {
  CContactCache cache;
  uiadaptor::CompanyData company;
  company.cid = 3;
  company.full_name = "Orvane Test Ltd";
  company.short_name = "Orvane";
  company.url = "https://example.test";
  cache.AddCompany(company);
  CompanyInfoItem item;
  ASSERT_TRUE(cache.GetCompanyInfo(3, &item));
  EXPECT_EQ(item.short_name, L"Orvane");
  EXPECT_EQ(item.web_address, L"https://example.test");
  EXPECT_FALSE(cache.GetCompanyInfo(4, &item));

  // Writers and readers at once; the snapshot is in ascending uid order.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the cache can be
    // captured by reference because the threads are joined before it is destroyed.
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        // The four threads never share a uid: the first round gives 1000, 999, 998 and 997, and
        // the last value is 1000 - 1999 = -999. That makes 2000 distinct uids, added in falling
        // order so that a sorted snapshot means something.
        const int uid = 1000 - (i * 4 + t);
        cache.AddUser(User(uid, 3, {31}, "x"));
        cache.UpdateUserStatus({uid, 0, i % 3, 0}, nullptr, nullptr);
        UserInfoItem info;
        (void)cache.GetUserInfo(uid, -1, &info);
      }
    });
  }
  // Joining first makes the count below exact; destroying a thread that is still joinable would
  // end the program.
  for (auto& t : threads) t.join();
  const std::vector<UserInfoItem> users = cache.SnapshotUsers();
  ASSERT_EQ(users.size(), 2000u);
  for (size_t i = 1; i < users.size(); ++i) EXPECT_LT(users[i - 1].uid, users[i].uid);
}

}  // namespace
