// The organisation tables and the short user records of the user database.
#include <string>
#include <thread>
#include <vector>

#include "store/database_util.h"
#include "store_test_support.h"

namespace store_test {
namespace {

constexpr int kUid = 600;

class OrganisationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db_ = OpenStore();
    ASSERT_TRUE(db_->OpenUserDatabase(kUid));
  }
  std::string Rows(const std::string& sql) { return Sqlite(db_->GetUserDatabasePath(), sql); }
  std::shared_ptr<util::DatabaseUtil> db_;
};

uiadaptor::CompanyData Company(int cid, const std::string& tag) {
  uiadaptor::CompanyData c;
  c.cid = cid;
  c.full_name = "Full " + tag;
  c.update_time = 1700000000000 + cid;
  c.short_name = "S" + tag;
  c.country = "C" + tag;
  c.province = "P" + tag;
  c.city = "Ci" + tag;
  c.address = "A 'q' " + tag;
  c.url = "u" + tag;
  c.manager = "m" + tag;
  c.phone = "ph" + tag;
  c.postcode = "pc" + tag;
  c.fax = "f" + tag;
  c.email = "e" + tag;
  c.oa_url = "not stored";
  c.version = 7;
  return c;
}

void ExpectSameCompany(const uiadaptor::CompanyData& got, const uiadaptor::CompanyData& want) {
  EXPECT_EQ(got.cid, want.cid);
  for (const auto& field : {&uiadaptor::CompanyData::full_name, &uiadaptor::CompanyData::short_name,
                            &uiadaptor::CompanyData::country, &uiadaptor::CompanyData::province,
                            &uiadaptor::CompanyData::city, &uiadaptor::CompanyData::address,
                            &uiadaptor::CompanyData::url, &uiadaptor::CompanyData::manager,
                            &uiadaptor::CompanyData::phone, &uiadaptor::CompanyData::postcode,
                            &uiadaptor::CompanyData::fax, &uiadaptor::CompanyData::email}) {
    EXPECT_EQ(got.*field, want.*field);
  }
  EXPECT_EQ(got.update_time, want.update_time);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.oa_url, "");
}

TEST_F(OrganisationTest, CompaniesAreInsertedOrUpdatedByCidAlsoFromManyThreadsAtOnce) {
  uiadaptor::CompanyData got;
  EXPECT_FALSE(db_->GetCompanyCache(10, &got));
  ASSERT_TRUE(db_->UpdateCompanyCache(Company(10, "one")));
  ASSERT_TRUE(db_->GetCompanyCache(10, &got));
  ExpectSameCompany(got, Company(10, "one"));
  auto changed = Company(10, "two");
  changed.update_time = 1800000000000;
  changed.version = 8;
  ASSERT_TRUE(db_->UpdateCompanyCache(changed));
  ASSERT_TRUE(db_->GetCompanyCache(10, &got));
  ExpectSameCompany(got, changed);
  EXPECT_EQ(Rows("SELECT count(*), update_time FROM company_cache;"), "1|1800000000000\n");

  // Writers of the same new company never meet its uniqueness.
  std::vector<std::thread> writers;
  std::vector<int> results(8, 0);
  for (size_t i = 0; i < results.size(); ++i) {
    writers.emplace_back([&, i] { results[i] = db_->UpdateCompanyCache(Company(20, std::to_string(i))) ? 1 : 0; });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(results, std::vector<int>(8, 1));
  EXPECT_EQ(Rows("SELECT count(*) FROM company_cache WHERE cid = 20;"), "1\n");
}

uiadaptor::CompanyUserData Person(int uid, int cid) {
  uiadaptor::CompanyUserData p;
  p.uid = uid;
  p.cid = cid;
  p.username = "user " + std::to_string(uid);
  p.user_status = 1;
  p.position = "dev";
  p.phone = "010";
  p.belongs_deparmentid_list = {3, 7, 12};
  p.search_string = "user,yh|";
  p.img_url = "head/" + std::to_string(uid);
  p.ext_phone = "801";
  p.email = "u@x";
  p.personal_sig = "sig";
  p.mobile = "138";
  p.short_phone = "66";
  p.update_time = 1700000000042;
  p.version = 5;
  p.operation_type = util::OPERATION_TYPE_INSERT;
  return p;
}

TEST_F(OrganisationTest, PersonsRoundTripAcrossCompaniesAndAnUpdateKeepsStatusShortPhoneAndVersion) {
  auto left = Person(2, 10);
  left.user_status = 0;
  left.belongs_deparmentid_list = {};
  ASSERT_TRUE(db_->UpdateCompanyUserCache({Person(3, 11), left, Person(3, 10)}));
  EXPECT_EQ(Rows("SELECT uid, cid, belongs_deparmentid_list, if_resign FROM company_user_cache ORDER BY _id;"),
            "3|11|3,7,12,|0\n2|10||0\n3|10|3,7,12,|0\n");

  auto update = Person(3, 10);
  update.operation_type = util::OPERATION_TYPE_UPDATE;
  update.username = "renamed";
  update.user_status = 0;
  update.short_phone = "99";
  update.version = 9;
  update.belongs_deparmentid_list = {4};
  auto removed = Person(3, 11);
  removed.operation_type = util::OPERATION_TYPE_DELETE;
  ASSERT_TRUE(db_->UpdateCompanyUserCache({update, removed}));

  std::vector<uiadaptor::CompanyUserData> all;
  ASSERT_TRUE(db_->GetCompanyUserCache(&all));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].uid, 2);
  EXPECT_EQ(all[0].user_status, 0);
  EXPECT_TRUE(all[0].belongs_deparmentid_list.empty());
  const auto& p = all[1];
  const auto want = Person(3, 10);
  EXPECT_EQ(p.username, "renamed");
  EXPECT_EQ(p.belongs_deparmentid_list, std::vector<int>{4});
  EXPECT_EQ(p.user_status, 1);
  EXPECT_EQ(p.short_phone, "66");
  EXPECT_EQ(p.version, 5);
  for (const auto& field : {&uiadaptor::CompanyUserData::position, &uiadaptor::CompanyUserData::phone,
                            &uiadaptor::CompanyUserData::search_string, &uiadaptor::CompanyUserData::img_url,
                            &uiadaptor::CompanyUserData::ext_phone, &uiadaptor::CompanyUserData::email,
                            &uiadaptor::CompanyUserData::personal_sig, &uiadaptor::CompanyUserData::mobile}) {
    EXPECT_EQ(p.*field, want.*field);
  }
  EXPECT_EQ(p.update_time, want.update_time);

  // The status rule: only a stored 0 reads as 0.
  for (const char* stored : {"0", "1", "5", "-1"}) {
    Rows(std::string("UPDATE company_user_cache SET user_status = ") + stored + " WHERE uid = 3;");
    all.clear();
    ASSERT_TRUE(db_->GetCompanyUserCache(&all));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].user_status, std::string(stored) == "0" ? 0 : 1) << stored;
  }
}

uiadaptor::DepartmentData Department(int pid, int cid, int father) {
  uiadaptor::DepartmentData d;
  d.pid = pid;
  d.cid = cid;
  d.name = "dept " + std::to_string(pid);
  d.father_department_pid = father;
  d.manager_uid_list = {5, 6};
  d.version = 2;
  d.update_time = 1700000000077;
  d.operation_type = util::OPERATION_TYPE_INSERT;
  return d;
}

TEST_F(OrganisationTest, DepartmentsRoundTripByCompanyAndTheCleanUpKeepsLocalRows) {
  ASSERT_TRUE(db_->UpdateDepartment(kUid, {Department(31, 10, 0), Department(30, 10, 31), Department(40, 11, 0),
                                           Department(0, 10, 0), Department(-2, 10, 0)}));
  EXPECT_EQ(Rows("SELECT manager_uid_list FROM department_cache WHERE pid = 31;"), "5,6,\n");
  auto moved = Department(30, 10, 0);
  moved.name = "moved";
  moved.manager_uid_list = {};
  moved.operation_type = util::OPERATION_TYPE_UPDATE;
  auto removed = Department(40, 11, 0);
  removed.operation_type = util::OPERATION_TYPE_DELETE;
  ASSERT_TRUE(db_->UpdateDepartment(kUid, {moved, removed}));

  std::vector<uiadaptor::DepartmentData> list;
  ASSERT_TRUE(db_->GetDepartmentCache(10, &list));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].pid, -2);
  EXPECT_EQ(list[1].pid, 0);
  EXPECT_EQ(list[2].pid, 30);
  EXPECT_EQ(list[2].name, "moved");
  EXPECT_EQ(list[2].father_department_pid, 0);
  EXPECT_TRUE(list[2].manager_uid_list.empty());
  EXPECT_EQ(list[3].pid, 31);
  EXPECT_EQ(list[3].father_department_pid, 0);
  EXPECT_EQ(list[3].manager_uid_list, (std::vector<int>{5, 6}));
  EXPECT_EQ(list[3].version, 2);
  EXPECT_EQ(list[3].update_time, 1700000000077);
  list.clear();
  ASSERT_TRUE(db_->GetDepartmentCache(11, &list));
  EXPECT_TRUE(list.empty());

  ASSERT_TRUE(db_->UpdateCompanyUserCache({Person(3, 10), Person(0, 10), Person(-1, 10)}));
  ASSERT_TRUE(db_->UpdateCompanyCache(Company(10, "kept")));
  ASSERT_TRUE(db_->UpdateUserShortInfoCache(kUid, {{3, "three", "h3", util::OPERATION_TYPE_INSERT}}));

  // Both deletes or neither.
  Rows("CREATE TRIGGER keep BEFORE DELETE ON department_cache BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  EXPECT_FALSE(db_->CleanOrgnizationData());
  EXPECT_EQ(Rows("SELECT count(*) FROM company_user_cache;"), "3\n");
  Rows("DROP TRIGGER keep;");

  ASSERT_TRUE(db_->CleanOrgnizationData());
  EXPECT_EQ(Rows("SELECT group_concat(uid) FROM (SELECT uid FROM company_user_cache ORDER BY uid);"), "-1,0\n");
  EXPECT_EQ(Rows("SELECT group_concat(pid) FROM (SELECT pid FROM department_cache ORDER BY pid);"), "-2,0\n");
  EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM company_cache), (SELECT count(*) FROM user_short_info);"), "1|1\n");
}

TEST_F(OrganisationTest, ShortUserRecordsByUidHighestFirst) {
  ASSERT_TRUE(db_->UpdateUserShortInfoCache(kUid, {{4, "four", "h4", util::OPERATION_TYPE_INSERT},
                                                   {9, "nine", "h9", util::OPERATION_TYPE_INSERT},
                                                   {6, "six", "h6", util::OPERATION_TYPE_INSERT}}));
  // A delete of an unknown uid, an update, a new record and a passing mark.
  ASSERT_TRUE(db_->UpdateUserShortInfoCache(kUid, {{77, "", "", util::OPERATION_TYPE_DELETE},
                                                   {6, "six'", "h6b", util::OPERATION_TYPE_UPDATE},
                                                   {8, "eight", "h8", util::OPERATION_TYPE_INSERT},
                                                   {4, "not written", "", 3}}));
  std::vector<uiadaptor::UserShortInfoData> all;
  ASSERT_TRUE(db_->GetUserShortInfoCache(kUid, {}, &all));
  std::string text;
  for (const auto& u : all) {
    text += std::to_string(u.uid) + ":" + u.name + ":" + u.img_url + ":" + std::to_string(u.operation_type) + " ";
  }
  EXPECT_EQ(text, "9:nine:h9:0 8:eight:h8:0 6:six':h6b:0 4:four:h4:0 ");
  std::vector<uiadaptor::UserShortInfoData> some;
  ASSERT_TRUE(db_->GetUserShortInfoCache(kUid, {4, 6, 5}, &some));
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0].uid, 6);
  EXPECT_EQ(some[1].uid, 4);
}

}  // namespace
}  // namespace store_test
