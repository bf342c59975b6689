// The organisation cache: trees of hand-made organisations, the merges on a
// real user-database file, the loads for the UI side, the pushed changes and
// the posted refresh, and the verification codes before sign-in.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "client_harness.h"
#include "store_test_support.h"

namespace {

using bussiness::CacheRoutines;
using testing_support::ClientHarness;
using testing_support::NotificationLog;
using testing_support::Scaled;
using uiadaptor::CompanyOrganization;
using uiadaptor::OrganizationNodeList;

// The defaults suit a full load: operation type 0 and no OA address. The change tests pass 1 for
// an update and 2 for a deletion, and a later time to make the record count as newer. The short
// name "C" plus the cid is checked again in the saved account rows, such as "13|C13", so its form
// matters to those tests.
uiadaptor::CompanyData Company(int cid, int64_t time, int op = 0, const std::string& oa_url = "") {
  uiadaptor::CompanyData c;
  c.cid = cid;
  c.full_name = "Company " + std::to_string(cid);
  c.short_name = "C" + std::to_string(cid);
  c.update_time = time;
  c.operation_type = op;
  c.oa_url = oa_url;
  return c;
}

// A father of 0 puts the department directly under the company. The default time of 10 is the
// baseline that a later change has to beat, as the deletions at time 20 do.
uiadaptor::DepartmentData Dept(int cid, int pid, int father, int64_t time = 10, int op = 0) {
  uiadaptor::DepartmentData d;
  d.cid = cid;
  d.pid = pid;
  d.name = "d" + std::to_string(pid);
  d.father_department_pid = father;
  d.update_time = time;
  d.operation_type = op;
  return d;
}

// An empty department list is valid input and sends the person to the catch-all department in the
// tree.
uiadaptor::CompanyUserData User(int uid, int cid, std::vector<int> departments, int64_t time = 10, int op = 0) {
  uiadaptor::CompanyUserData u;
  u.uid = uid;
  u.cid = cid;
  u.username = "u" + std::to_string(uid);
  u.belongs_deparmentid_list = std::move(departments);
  u.update_time = time;
  u.operation_type = op;
  return u;
}

// A change list uses the same type as a full load. Changes that carry no company record of their
// own pass Company(0, 0), and their departments and people name their company through their own
// cid.
CompanyOrganization Organization(const uiadaptor::CompanyData& company,
                                 std::vector<uiadaptor::DepartmentData> departments,
                                 std::vector<uiadaptor::CompanyUserData> users) {
  CompanyOrganization o;
  o.company_info = company;
  o.m_deparments_list = std::move(departments);
  o.m_users_list = std::move(users);
  return o;
}

// A node as "kind id index parent": kind c (company cid), d (department pid), p (person uid).
std::string Describe(const uiadaptor::BaseOrganizationNode& node) {
  std::string kind;
  int id = 0;
  // The static casts below are unchecked, so they depend on GetType matching the real class. A
  // value other than 1 or 2 is treated as a company.
  switch (node.GetType()) {
    case 1:
      kind = "d";
      id = static_cast<const uiadaptor::OrganizationNodeDepartment&>(node).department.pid;
      break;
    case 2:
      kind = "p";
      id = static_cast<const uiadaptor::OrganizationNodePerson&>(node).user.uid;
      break;
    default:
      kind = "c";
      id = static_cast<const uiadaptor::OrganizationNodeCompany&>(node).company.cid;
      break;
  }
  return kind + std::to_string(id) + " " + std::to_string(node.unique_id) + " " + std::to_string(node.father_id);
}

// One line for each node in list order, so a comparison checks the order of the nodes as well as
// their numbers.
std::vector<std::string> Describe(const OrganizationNodeList& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(Describe(*node));
  return out;
}

// Unique indexes, every parent 0 or an earlier node's.
void ExpectLinkedList(const OrganizationNodeList& nodes) {
  std::set<int> seen;
  for (const auto& node : nodes) {
    // The parent is looked up before the node's own index goes into the set. A node that names
    // itself, or one that comes later in the list, therefore fails here.
    EXPECT_TRUE(node->father_id == 0 || seen.count(node->father_id)) << Describe(*node);
    EXPECT_TRUE(seen.insert(node->unique_id).second) << Describe(*node);
  }
}

// Each match overwrites the one before, so the last call of that kind wins. The result is empty
// when no such call was made, which a comparison with an expected detail then shows.
std::string LastDetail(ClientHarness& c, const std::string& what) {
  std::string detail;
  for (const auto& call : c.script->Calls())
    if (call.what == what) detail = call.detail;
  return detail;
}

// ---- trees ----

TEST(OrganisationTree, HandMadeOrganisationsBuildTheirTrees) {
  struct Case {
    const char* name;
    CompanyOrganization organization;
    std::vector<std::string> nodes;
  };
  // A node's children get consecutive numbers, then each child is expanded completely before its
  // next sibling. In the first case the root's children are d1 and the catch-all d-1, numbered 1
  // and 2. Then d2 under d1 gets 3 and its person p1 gets 4, and after that comes p2 with 5 under
  // parent 2. The catch-all appears where someone has no usable department. The second case also
  // drops a repeated person and one of company 11.
  const std::vector<Case> cases = {
      {"departments, a person in one and one in none",
       Organization(Company(10, 1), {Dept(10, 1, 0), Dept(10, 2, 1)}, {User(1, 10, {2}), User(2, 10, {})}),
       {"d1 1 0", "d-1 2 0", "d2 3 1", "p1 4 3", "p2 5 2"}},
      {"a person in two departments shows under both; missing, 0 and negative ids count as none",
       Organization(Company(10, 1), {Dept(10, 3, 0), Dept(10, 4, 0)},
                    {User(1, 10, {3, 4}), User(2, 10, {77, 0, -1}), User(2, 10, {}), User(3, 11, {3})}),
       {"d3 1 0", "d4 2 0", "d-1 3 0", "p1 4 1", "p1 5 2", "p2 6 3"}},
      {"a missing parent hangs under the root; root children first, then the first's",
       Organization(Company(10, 1), {Dept(10, 5, 0), Dept(10, 6, 5), Dept(10, 7, 99), Dept(10, 8, 5)}, {}),
       {"d5 1 0", "d7 2 0", "d6 3 1", "d8 4 1"}},
      {"a self-parent and two naming each other hang under the root, a child of the cycle stays under it",
       Organization(Company(10, 1), {Dept(10, 1, 1), Dept(10, 2, 3), Dept(10, 3, 2), Dept(10, 4, 3)},
                    {User(1, 10, {1}), User(2, 10, {4})}),
       {"d1 1 0", "d2 2 0", "d3 3 0", "p1 4 1", "d4 5 3", "p2 6 5"}},
      {"departments of another company are left out",
       Organization(Company(10, 1), {Dept(11, 1, 0)}, {User(1, 10, {1})}), {"d-1 1 0", "p1 2 1"}},
  };
  for (const auto& c : cases) {
    const OrganizationNodeList nodes = CacheRoutines::BuildOrganizationTree(c.organization);
    EXPECT_EQ(Describe(nodes), c.nodes) << c.name;
    ExpectLinkedList(nodes);
  }
  // The catch-all is the company's, with the fixed name.
  const auto nodes = CacheRoutines::BuildOrganizationTree(cases[0].organization);
  // The catch-all is the second node of the first case, with pid -1. The cast holds because that
  // node describes itself as a department.
  const auto& others = static_cast<const uiadaptor::OrganizationNodeDepartment&>(*nodes[1]).department;
  EXPECT_EQ(others.name, "其他");
  EXPECT_EQ(others.cid, 10);
}

TEST(OrganisationTree, ADeepChainOfDepartmentsFlattensWithoutRecursion) {
  std::vector<uiadaptor::DepartmentData> chain;
  // Department 1 has father 0 and each later one has the previous pid as father, which gives a
  // single branch 20000 levels deep. A walk that called itself once per level would need as many
  // stack frames.
  for (int pid = 1; pid <= 20000; ++pid) chain.push_back(Dept(10, pid, pid - 1));
  const auto nodes = CacheRoutines::BuildOrganizationTree(Organization(Company(10, 1), chain, {}));
  ASSERT_EQ(nodes.size(), 20000u);
  // With one child at each level the index equals the pid, so the last node is number 20000 under
  // 19999.
  EXPECT_EQ(Describe(*nodes.back()), "d20000 20000 19999");
}

// ---- merges on the user database ----

class OrganisationStore : public ::testing::Test {
 protected:
  // Signs in first, because the merges write to the database of user 1001. The log is cleared last
  // so that notifications caused by the sign-in do not enter the counts of a test.
  void SetUp() override {
    uiadaptor::LoginRsp reply;
    ASSERT_EQ(c.Login(reply), 0);
    cache = c.adaptor->Cache();
    ASSERT_NE(cache, nullptr);
    NotificationLog::Clear();
  }
  // The organisation tables are in this database of the signed-in user. The account and its
  // company list are in the common database that CommonRows reads.
  std::string DbPath() const { return c.home.path() + "/1001/database/1001.db"; }
  // The rows of `sql` as "a|b" lines.
  std::string Rows(const std::string& sql) { return RowsOf(DbPath(), sql); }
  std::string CommonRows(const std::string& sql) { return RowsOf(c.home.path() + "/orv_common.db", sql); }
  static std::string RowsOf(const std::string& path, const std::string& sql) { return store_test::Sqlite(path, sql); }
  // The list is kept in a member because the merge edits it: records it ignores are taken out, and
  // the tests look at what is left. Mind the order of the flags, which is full then sub here but
  // sub then full in the call.
  int Merge(std::vector<CompanyOrganization> list, bool full, bool sub = false) {
    last = std::move(list);
    return cache->UpdateOrganizationCache(1001, last, sub, full);
  }

  ClientHarness c;
  // Borrowed from the adaptor inside the harness and valid as long as the harness is.
  CacheRoutines* cache = nullptr;
  std::vector<CompanyOrganization> last;
};

TEST_F(OrganisationStore, MergesAnswerByWhatChanged) {
  // This full merge is the baseline for the whole table below: company 10, department 1 and two
  // people, all at time 100.
  ASSERT_EQ(Merge({Organization(Company(10, 100), {Dept(10, 1, 0, 100)},
                                {User(1, 10, {1}, 100), User(2, 10, {1}, 100)})},
                  true),
            CacheRoutines::ORGANIZATION_NEW_COMPANY);
  struct Case {
    const char* name;
    CompanyOrganization change;
    bool full;
    int result;
    size_t users_left;  // in the change list afterwards
  };
  // The cases share one cache and build on each other, so their order matters. Person 1 is at 100,
  // an equal time is accepted and 50 is dropped, then 110 and 120 move the record on. For the
  // repeated person the first entry counts: it keeps department 1 and gives 1, whereas the second,
  // with department 9, would have given 2. The last case gives 2 and not the new-company result,
  // as company 10 is cached by then.
  const std::vector<Case> cases = {
      {"nothing newer: only updates", Organization(Company(0, 0), {}, {User(1, 10, {1}, 100, 1)}), false, 1, 1},
      {"an older record is ignored and leaves the list", Organization(Company(0, 0), {}, {User(1, 10, {1}, 50, 1)}),
       false, 1, 0},
      {"other fields of a person: 1", Organization(Company(0, 0), {}, {User(1, 10, {1}, 110, 1)}), false, 1, 1},
      {"a changed department list: 2", Organization(Company(0, 0), {}, {User(1, 10, {1, 5}, 120, 1)}), false, 2, 1},
      {"a second (uid, cid) leaves the list",
       Organization(Company(0, 0), {}, {User(2, 10, {1}, 130, 1), User(2, 10, {9}, 140, 1)}), false, 1, 1},
      {"a deletion of an uncached person is ignored", Organization(Company(0, 0), {}, {User(9, 10, {}, 200, 2)}),
       false, 1, 0},
      {"a moved department: 2", Organization(Company(0, 0), {Dept(10, 1, 7, 150, 1)}, {}), false, 2, 0},
      {"a renamed known company: 1", Organization(Company(10, 160, 1), {}, {}), false, 1, 0},
      {"the full flag takes an older record", Organization(Company(10, 1), {}, {User(1, 10, {1}, 1)}), true, 2, 1},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Merge({k.change}, k.full), k.result) << k.name;
    // Checked on the merged list and not on the cache, since callers build their change nodes from
    // what remains in it.
    EXPECT_EQ(last[0].m_users_list.size(), k.users_left) << k.name;
  }
  uiadaptor::CompanyUserData user;
  ASSERT_TRUE(cache->FindCompanyUser(1, 10, user));
  EXPECT_EQ(user.update_time, 1);  // the full merge's
  EXPECT_FALSE(cache->FindCompanyUser(2, 10, user));  // the full merge emptied the people
  // The store has to agree with the cache. Person 2 is gone and person 1 has time 1, although the
  // stored record was at 120 before the full merge.
  EXPECT_EQ(Rows("SELECT uid, cid, update_time FROM company_user_cache ORDER BY uid;"), "1|10|1\n");
  // The last case carried no departments, so the full merge cleared the table as well.
  EXPECT_EQ(Rows("SELECT count(*) FROM department_cache;"), "0\n");
}

TEST_F(OrganisationStore, ACompanyNewToTheCacheGives4AndAnnouncesOnlyWithAnOaUrl) {
  // The account's list names company 7 already; the cache does not know it.
  EXPECT_EQ(Merge({Organization(Company(7, 100), {}, {})}, false), CacheRoutines::ORGANIZATION_NEW_COMPANY);
  EXPECT_EQ(NotificationLog::CountType(11101), 0);
  EXPECT_EQ(Merge({Organization(Company(12, 100), {}, {})}, false), CacheRoutines::ORGANIZATION_NEW_COMPANY);
  EXPECT_EQ(NotificationLog::CountType(11101), 0);  // appended and saved, not announced
  // The OA address is the one difference from company 12, and it is what makes a new company worth
  // an announcement.
  EXPECT_EQ(Merge({Organization(Company(13, 100, 0, "http://oa/13"), {}, {})}, false),
            CacheRoutines::ORGANIZATION_NEW_COMPANY);
  ASSERT_EQ(NotificationLog::CountType(11101), 1);
  const auto ids = cache->GetCurrentCompanyIds();
  // The ids come in the order in which the companies joined the account's list, with 7 there since
  // the sign-in. The index used for company 12 below relies on that order.
  EXPECT_EQ(ids, (std::vector<int>{7, 12, 13}));
  // A known company with a new short name is announced.
  auto renamed = Company(12, 200, 1);
  // The record has time 200 against the cached 100, so it is taken. Company 12 still has no OA
  // address, which shows that a changed short name is enough for an announcement.
  renamed.short_name = "Twelve";
  EXPECT_EQ(Merge({Organization(renamed, {}, {})}, false), CacheRoutines::ORGANIZATION_UPDATED);
  EXPECT_EQ(NotificationLog::CountType(11101), 2);
  EXPECT_EQ(cache->GetCurrentLogonUser().companies[1].short_name, "Twelve");
  // Saved with the account.
  EXPECT_EQ(CommonRows("SELECT cid, company_short_name FROM logon_company_user_info WHERE uid = 1001 ORDER BY cid;"),
            "7|Demo\n12|Twelve\n13|C13\n");
}

// A callback that reads the caches while it handles 11101.
CacheRoutines* g_reading_cache = nullptr;
// Counts the look-ups that succeed inside the callback; the test resets it before its merge.
int g_read_results = 0;
// A free function has no fixture to reach, hence the two globals. It looks up person 1 of company
// 14, which the same merge brings in, and then the logon record. It passes each notification on to
// the log, so waiting and counting there still work.
void ReadingCallback(uiadaptor::NotificationPtr notification) {
  if (notification->GetType() == 11101 && g_reading_cache) {
    uiadaptor::CompanyUserData user;
    uiadaptor::LogonUserData logon;
    g_read_results += g_reading_cache->FindCompanyUser(1, 14, user) ? 1 : 0;
    g_read_results += g_reading_cache->GetCurrentLogonUserData(1001, logon) ? 1 : 0;
  }
  NotificationLog::Callback(std::move(notification));
}

TEST_F(OrganisationStore, TheCompanyAnnouncementIsMadeWithNoLockHeld) {
  g_reading_cache = cache;
  g_read_results = 0;
  // The routines' callback is the one a merge announces through (read on this thread only).
  c.adaptor->Routines()->m_notification_callback = &ReadingCallback;
  // The company needs an OA address, otherwise nothing would be announced and the callback would
  // read nothing. If the merge still held a lock that the look-ups need, this call could hang.
  EXPECT_EQ(Merge({Organization(Company(14, 100, 0, "http://oa/14"), {}, {User(1, 14, {})})}, false),
            CacheRoutines::ORGANIZATION_NEW_COMPANY);
  // One announcement with two successful look-ups gives 2. The person was found, so the merged
  // record is in the cache before the announcement goes out.
  EXPECT_EQ(g_read_results, 2);
  // The cache goes away with the fixture, so the global must not keep pointing at it.
  g_reading_cache = nullptr;
}

TEST_F(OrganisationStore, APushedDeletionWithSubDepartmentsDeletesDescendantsInTheStoreOnly) {
  // Departments 1, 2 and 3 form a chain, 4 stands alone, and 5 names itself as its father.
  ASSERT_EQ(Merge({Organization(Company(10, 100),
                                {Dept(10, 1, 0), Dept(10, 2, 1), Dept(10, 3, 2), Dept(10, 4, 0), Dept(10, 5, 5)},
                                {})},
                  true),
            CacheRoutines::ORGANIZATION_NEW_COMPANY);
  // The change names department 1 alone, at time 20 against the stored 10. With the sub flag set,
  // the store also loses 2 and 3, which are found through their fathers.
  EXPECT_EQ(Merge({Organization(Company(0, 0), {Dept(10, 1, 0, 20, 2)}, {})}, false, true),
            CacheRoutines::ORGANIZATION_RESTRUCTURED);
  EXPECT_EQ(Rows("SELECT pid FROM department_cache ORDER BY pid;"), "4\n5\n");
  uiadaptor::DepartmentData d;
  EXPECT_FALSE(cache->FindDepartmentById(1, d));
  // The cache drops just the department that the change names. Departments 2 and 3 can still be
  // looked up in memory although their rows are gone.
  EXPECT_TRUE(cache->FindDepartmentById(2, d));
  EXPECT_TRUE(cache->FindDepartmentById(3, d));
  // A self-parented department deleted with its descendants ends.
  EXPECT_EQ(Merge({Organization(Company(0, 0), {Dept(10, 5, 5, 20, 2)}, {})}, false, true),
            CacheRoutines::ORGANIZATION_RESTRUCTURED);
  EXPECT_EQ(Rows("SELECT pid FROM department_cache ORDER BY pid;"), "4\n");
}

TEST_F(OrganisationStore, AFailedFullMergeKeepsTheStoredOrganisationWhole) {
  ASSERT_EQ(Merge({Organization(Company(10, 100), {Dept(10, 1, 0)}, {User(1, 10, {1}), User(2, 10, {})})}, true),
            CacheRoutines::ORGANIZATION_NEW_COMPANY);
  Rows("CREATE TRIGGER fail_department BEFORE INSERT ON department_cache WHEN NEW.pid = 99 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The trigger refuses pid 99 and nothing else, so the baseline above was stored normally and the
  // failure comes from within this merge.
  EXPECT_EQ(Merge({Organization(Company(10, 200), {Dept(10, 99, 0)}, {User(3, 10, {99})})}, true),
            CacheRoutines::ORGANIZATION_STORE_FAILED);
  // The three tables must all show the state before the merge: people 1 and 2 but not 3,
  // department 1 but not 99, and the company at 100 rather than 200. A partly written merge would
  // show up in one of them.
  EXPECT_EQ(Rows("SELECT uid FROM company_user_cache ORDER BY uid;"), "1\n2\n");
  EXPECT_EQ(Rows("SELECT pid FROM department_cache;"), "1\n");
  EXPECT_EQ(Rows("SELECT update_time FROM company_cache WHERE cid = 10;"), "100\n");
  // The in-memory merge stays as it happened.
  uiadaptor::CompanyUserData user;
  EXPECT_TRUE(cache->FindCompanyUser(3, 10, user));
}

TEST_F(OrganisationStore, UserLookUpsReadTheCache) {
  // Person 1 is in both companies, and twice in the list for company 11. The repeat is dropped, so
  // two records are expected below and not three.
  ASSERT_GE(Merge({Organization(Company(10, 1), {}, {User(1, 10, {})}), Organization(Company(11, 1), {}, {User(1, 11, {}), User(1, 11, {})})}, true), 2);
  std::vector<uiadaptor::CompanyUserData> users;
  // An empty company list means no filter: the records of the person in all companies come back.
  ASSERT_TRUE(c.adaptor->GetUserInfoFromDBByCid(1, {}, users));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].cid, 10);
  EXPECT_EQ(users[1].cid, 11);
  // Emptied so that the next count covers the second look-up alone.
  users.clear();
  // Company 12 is unknown and is skipped without failing the look-up.
  ASSERT_TRUE(c.adaptor->GetUserInfoFromDBByCid(1, {11, 12}, users));
  EXPECT_EQ(users.size(), 1u);
  uiadaptor::CompanyUserData user;
  // Without a company, the person's first record is given, here the one of company 10. An unknown
  // person gives false.
  ASSERT_TRUE(c.adaptor->GetUserInfoFromDB(1, user));
  EXPECT_EQ(user.cid, 10);
  EXPECT_FALSE(c.adaptor->GetUserInfoFromDB(2, user));
  // The protocol's look-ups see the same records.
  EXPECT_TRUE(c.adaptor->Routines()->FindCompanyUser(1, 11, &user));
  uiadaptor::CompanyData company;
  EXPECT_TRUE(c.adaptor->Routines()->FindCompanyById(11, &company));
}

// ---- loads for the UI side ----

TEST_F(OrganisationStore, TheNetLoadNumbersCompaniesPastTheWholeList) {
  auto* threads = c.adaptor->Threads();
  uiadaptor::GetOrganizationByCidListRsp reply;
  // An empty company list is refused with its own code.
  EXPECT_EQ(threads->GetOgnizationInfoFromNetByCidList(1001, {}, reply), -995);
  c.script->organizations = {
      Organization(Company(10, 1), {Dept(10, 1, 0), Dept(10, 2, 1)}, {User(1, 10, {2})}),
      Organization(Company(11, 1), {Dept(11, 3, 0)}, {User(2, 11, {3})}),
      Organization(Company(12, 1), {}, {User(3, 12, {})}),
  };
  c.script->organization_time = 500;
  ASSERT_EQ(c.adaptor->GetOgnizationInfoFromNetByCidList(1001, {10, 11, 12}, reply), 0);
  EXPECT_EQ(reply.m_rcode, 0);
  EXPECT_TRUE(reply.is_full_change);
  // The numbers are unique but not continuous. Each company's base grows by the length of the
  // whole list so far: 0 for company 10, 4 for company 11, then 4 + 7 = 11 for company 12. Company
  // 12 therefore starts at 12 and not at 8, and 8 to 11 stay unused. Code that uses the list must
  // link nodes by index and parent, not by position.
  EXPECT_EQ(Describe(reply.node_list),
            (std::vector<std::string>{"c10 1 0", "d1 2 1", "d2 3 2", "p1 4 3", "c11 5 0", "d3 6 5", "p2 7 6",
                                      "c12 12 0", "d-1 13 12", "p3 14 13"}));
  EXPECT_EQ(LastDetail(c, "organization"), "0");  // update time 0: the full load
  // The server's time is kept as the stamp from which later change requests ask.
  EXPECT_EQ(cache->GetCurrentLogonUser().last_get_orgnazation_time_stamp, 500);
  EXPECT_EQ(Rows("SELECT uid, cid FROM company_user_cache ORDER BY uid;"), "1|10\n2|11\n3|12\n");

  // A company without any node fails the net load; the store load keeps its company node.
  c.script->organizations.push_back(Organization(Company(13, 1), {}, {}));
  uiadaptor::GetOrganizationByCidListRsp failed;
  EXPECT_EQ(threads->GetOgnizationInfoFromNetByCidList(1001, {10, 11, 12, 13}, failed), -999);
  // The nodes of the good companies are not handed out either; a failed load leaves the list
  // empty.
  EXPECT_TRUE(failed.node_list.empty());
  // The adaptor's call answers 1 here, where the call on the threads object above gave -999.
  EXPECT_EQ(c.adaptor->GetOgnizationInfoFromNetByCidList(1001, {13}, failed), 1);
  uiadaptor::GetOrganizationByCidListRsp stored;
  // The companies come in the order asked for, so 13 precedes 10. Company 13 has a lone node with
  // index 1, and company 10 follows with 2.
  ASSERT_EQ(threads->GetOgnizationInfoFromDBByCidList({13, 10}, stored), 0);
  EXPECT_EQ(Describe(stored.node_list), (std::vector<std::string>{"c13 1 0", "c10 2 0", "d1 3 2", "d2 4 3", "p1 5 4"}));
  ExpectLinkedList(stored.node_list);
}

TEST_F(OrganisationStore, TheStampAdvancesOnlyOnNewerTimesAndSuccessfulMerges) {
  auto* routines = c.adaptor->Routines();
  c.script->organizations = {Organization(Company(10, 1), {Dept(10, 1, 0)}, {User(1, 10, {1})})};
  struct Case {
    const char* name;
    int64_t server_time;
    bool fail_store;
    int result;
    int64_t stamp;
  };
  // The cases run in order against one record, so the expected stamp carries over. In the third
  // case the server's time of 900 is newer than 300, yet the stamp stays, and the same 900 is
  // accepted once the store works again.
  const std::vector<Case> cases = {
      {"a newer time is kept", 300, false, 0, 300},
      {"an older one leaves the record", 200, false, 0, 300},
      {"a failed merge leaves the stamp", 900, true, -994, 300},
      {"the next successful one advances it", 900, false, 0, 900},
  };
  for (const auto& k : cases) {
    c.script->organization_time = k.server_time;
    // Refuses every department row, and the scripted organisation has one, so the merge is sure to
    // fail. The trigger is dropped at the end of the same case, or the next one would fail as
    // well.
    if (k.fail_store)
      Rows("CREATE TRIGGER fail_department BEFORE INSERT ON department_cache BEGIN SELECT RAISE(ABORT, 'no'); END;");
    uiadaptor::GetOrganizationRsp reply;
    // The second argument is the time asked from; 0 requests the full organisation, so the
    // unchanged record times do not matter.
    EXPECT_EQ(routines->GetOrganizationAndUpdateCache(1001, 0, {10}, reply), k.result) << k.name;
    EXPECT_EQ(cache->GetCurrentLogonUser().last_get_orgnazation_time_stamp, k.stamp) << k.name;
    if (k.fail_store) Rows("DROP TRIGGER fail_department;");
  }
  // The stamp is also written to the account's row, where it outlasts the session.
  EXPECT_EQ(CommonRows("SELECT last_get_orgnazation_time_stamp FROM logonuser WHERE uid = 1001;"), "900\n");
  // A transport failure is -996 with the protocol's code in the text.
  c.script->organization_result = -991;
  uiadaptor::GetOrganizationRsp reply;
  // The caller gets one code for failures of the link, and the original code can still be found in
  // the message.
  EXPECT_EQ(routines->GetOrganizationAndUpdateCache(1001, 0, {10}, reply), -996);
  EXPECT_NE(reply.m_rmsg.find("-991"), std::string::npos);
}

TEST_F(OrganisationStore, TheChangesLoadGivesFlatNodesOrNoneWhenReloadIsNeeded) {
  auto* threads = c.adaptor->Threads();
  // Company 7 is in the account's list but not yet in the cache, so this first load counts as a
  // new company.
  c.script->organizations = {Organization(Company(7, 1), {Dept(7, 1, 0)}, {User(1, 7, {1})})};
  c.script->organization_time = 100;
  uiadaptor::GetOrganizationByCidListRsp first;
  ASSERT_EQ(threads->GetOgnizationChangeFromNetByCidList(1001, {7}, first), 0);
  EXPECT_TRUE(first.is_full_change);  // a new company
  // A full change tells the caller to load again from the store, so no nodes come with it.
  EXPECT_TRUE(first.node_list.empty());
  // Only updates: flat nodes, not linked.
  c.script->organizations = {Organization(Company(0, 0), {}, {User(1, 7, {1}, 200, 1)})};
  // The person's time is 200 against the cached 10 and the departments are the same, which keeps
  // the result at a plain update.
  c.script->organization_time = 200;
  uiadaptor::GetOrganizationByCidListRsp second;
  ASSERT_EQ(threads->GetOgnizationChangeFromNetByCidList(1001, {7}, second), 0);
  EXPECT_FALSE(second.is_full_change);
  // Index and parent are both 0, as these nodes say what changed and not where it belongs in the
  // tree.
  EXPECT_EQ(Describe(second.node_list), (std::vector<std::string>{"p1 0 0"}));
  EXPECT_EQ(LastDetail(c, "organization"), "100");  // asked since the stamp

  // A failed store read.
  Rows("DROP TABLE company_user_cache;");
  uiadaptor::GetOrganizationByCidListRsp broken;
  // The company rows are still there; losing the table of people alone is enough to fail the load.
  // The code is both returned and put in the reply.
  EXPECT_EQ(threads->GetOgnizationInfoFromDBByCidList({7}, broken), -994);
  EXPECT_EQ(broken.m_rcode, -994);
  EXPECT_EQ(broken.m_rmsg, "Get organization from db failed");
}

// ---- pushes and the posted refresh ----

TEST_F(OrganisationStore, PushesReportByTheirMergeResult) {
  c.script->organizations = {Organization(Company(7, 1), {Dept(7, 1, 0), Dept(7, 2, 0)}, {User(1, 7, {1})})};
  c.script->organization_time = 100;  // later refreshes ask for changes only
  uiadaptor::GetOrganizationByCidListRsp loaded;
  ASSERT_EQ(c.adaptor->GetOgnizationInfoFromNetByCidList(1001, {7}, loaded), 0);
  auto* routines = c.adaptor->Routines();
  // Feeds a list in through the routines' callback for server messages, the way a pushed
  // notification arrives, so the merge and the report both run from there.
  auto push = [&](std::vector<CompanyOrganization> list) {
    auto n = std::make_shared<uiadaptor::ServerOrgnazationChangeNotification>();
    n->organization_list = std::move(list);
    routines->ProcessMessageDataNotificationCallback(n);
  };
  // Only updates: 11007 with the changed record.
  push({Organization(Company(0, 0), {}, {User(1, 7, {1}, 50, 1)})});
  // The report may come from another thread, hence a wait with a limit rather than an immediate
  // check.
  ASSERT_TRUE(NotificationLog::WaitType(11007, 1, Scaled(5000)));
  // A moved department: 11006 from the store, the same nodes as the store load.
  push({Organization(Company(0, 0), {Dept(7, 2, 1, 60, 1)}, {})});
  // Moving department 2 under department 1 changes the tree, so the UI side gets the complete list
  // instead of single nodes.
  ASSERT_TRUE(NotificationLog::WaitType(11006, 1, Scaled(5000)));
  uiadaptor::GetOrganizationByCidListRsp stored;
  ASSERT_EQ(c.adaptor->Threads()->GetOgnizationInfoFromDBByCidList({7}, stored), 0);
  for (const auto& n : NotificationLog::All()) {
    if (n->GetType() != 11006) continue;
    const auto& full = static_cast<const uiadaptor::OrgnazationFullChangeNotification&>(*n);
    EXPECT_EQ(Describe(full.node_list), Describe(stored.node_list));
    // Department 2 now has parent index 2, which is d1. The person of d1 is numbered after it,
    // because departments come before people among the children.
    EXPECT_EQ(Describe(full.node_list), (std::vector<std::string>{"c7 1 0", "d1 2 1", "d2 3 2", "p1 4 2"}));
  }
  // A new company only posts a refresh, which asks the server since the stamp.
  const int asked = c.script->Count("organization");
  push({Organization(Company(20, 70), {}, {})});
  // The count was taken before the push, so this waits for exactly one more request, whatever the
  // earlier steps asked for.
  ASSERT_TRUE(c.script->WaitCount("organization", asked + 1, Scaled(5000)));
  ASSERT_TRUE(NotificationLog::WaitType(11007, 2, Scaled(5000)));  // the refresh's answer
  // An empty partial change reports nothing.
  NotificationLog::Clear();
  // Person 5 is not cached, so the deletion is ignored and leaves the list, and nothing remains to
  // report.
  push({Organization(Company(0, 0), {}, {User(5, 7, {}, 1, 2)})});
  // A change that does report follows the empty one. Once its notification has arrived, the total
  // of one shows that the empty change added none.
  push({Organization(Company(0, 0), {}, {User(1, 7, {1}, 80, 1)})});
  ASSERT_TRUE(NotificationLog::WaitType(11007, 1, Scaled(5000)));
  EXPECT_EQ(NotificationLog::All().size(), 1u);
}

TEST_F(OrganisationStore, RefreshesWaitOnceAndNeedCompanies) {
  auto* threads = c.adaptor->Threads();
  // The script keeps the first request waiting, which holds the refresh in progress while more are
  // posted.
  c.script->hold_organization = true;
  threads->PostRefreshOgranizationRequest();
  // Waits until the first refresh is inside its request. Before that it could still be pending
  // itself, and the count below would prove nothing.
  ASSERT_TRUE(c.script->WaitCount("organization", 1, Scaled(5000)));
  for (int i = 0; i < 3; ++i) threads->PostRefreshOgranizationRequest();
  // Three posts leave one waiting refresh, since a further post adds nothing while one is pending.
  EXPECT_EQ(threads->PendingMessagePostCount(), 1u);
  {
    // The flag changes under the script's own mutex, followed by a notification, so the waiting
    // request cannot miss the wake-up.
    std::lock_guard<std::mutex> hold(c.script->mutex);
    c.script->hold_organization = false;
    c.script->changed.notify_all();
  }
  // Two requests in all: the held one and one for the three later posts.
  ASSERT_TRUE(c.script->WaitCount("organization", 2, Scaled(5000)));
  // Both answers are awaited before the companies are removed below, so that neither refresh runs
  // against the changed record.
  ASSERT_TRUE(NotificationLog::WaitType(11007, 2, Scaled(5000)));

  // Without companies a refresh ends without a request.
  auto record = cache->GetCurrentLogonUser();
  record.companies.clear();
  cache->UpdateCurrentLogonUserData(record, true);
  threads->PostRefreshOgranizationRequest();
  threads->PostSessionUpdateRequest();  // passes behind it
  // Polls for at most 500 times 10 ms, about five seconds, and goes on as soon as nothing is
  // pending.
  for (int i = 0; i < 500 && threads->PendingMessagePostCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(threads->PendingMessagePostCount(), 0u);
  // Still the two requests from above; the refresh without companies added none.
  EXPECT_EQ(c.script->Count("organization"), 2);
}

// ---- status and verification codes ----

TEST_F(OrganisationStore, StatusRequestsTurnProtocolFailuresInto996) {
  uiadaptor::GetUserStatusRsp statuses;
  ASSERT_EQ(c.adaptor->GetUserStatusFromNet(1001, {7}, {1002, 1003}, 0, statuses), 0);
  // One status for each of the two people asked about.
  EXPECT_EQ(statuses.user_status_list.size(), 2u);
  uiadaptor::ChgClientStatusRsp report;
  EXPECT_EQ(c.adaptor->ReportUserStatus(1001, 2, report), 0);
  EXPECT_EQ(LastDetail(c, "report"), "2");
  c.script->status_result = -991;
  // The scripted -991 does not come through as it is; the caller sees the general code of a failed
  // request.
  EXPECT_EQ(c.adaptor->ReportUserStatus(1001, 1, report), -996);
  c.adaptor->Routines()->SetLoginConnectionStatus(bussiness::CONNECTION_STATUS_LOGGED_OUT);
  EXPECT_EQ(c.adaptor->GetUserStatusFromNet(1001, {7}, {1002}, 0, statuses), -996);  // never -1000
}

TEST(OrganisationVerifyCodes, CodesBeforeSignInTryThreeTimesAndKeepTheRawCode) {
  ClientHarness c;
  uiadaptor::VerifyCodeRsp reply;
  // No sign-in has taken place. The verification calls must work on a link that they set up
  // themselves.
  EXPECT_EQ(c.adaptor->SendVerifyCodeToMobile(1, reply, "13800000009"), 0);
  EXPECT_EQ(LastDetail(c, "verify-send"), "13800000009");  // kind 1: no number check
  EXPECT_EQ(c.adaptor->SendVerifyCodeToMobile(2, reply, "13800000009"), 0);
  EXPECT_EQ(LastDetail(c, "verify-send"), "13800000009 check");
  EXPECT_EQ(c.adaptor->CheckVerifyCode(3, reply, "13800000009", "246810"), 0);
  // The reply to a check names the user that the mobile number belongs to.
  EXPECT_EQ(reply.uid, 1001);
  EXPECT_EQ(LastDetail(c, "verify-check"), "13800000009 246810 3");

  // A failing request reconnects before the next try; the request's own code comes back.
  c.script->verify_result = -991;
  const int connects = c.script->Count("connect");
  EXPECT_EQ(c.adaptor->SendVerifyCodeToMobile(1, reply, "13800000009"), -991);
  // Two sends succeeded earlier and this failing call tried three times, which makes five.
  EXPECT_EQ(c.script->Count("verify-send"), 5);
  // Reconnecting happens between tries, so three tries cost two connections and none follows the
  // last one.
  EXPECT_EQ(c.script->Count("connect"), connects + 2);
  // No server: three connection attempts, the connection's code.
  c.script->down = true;
  // Drops the link that is still open, otherwise the check could go out on it without a new
  // connection.
  c.adaptor->Routines()->DisconnectAndCancelRequests();
  const int before = c.script->Count("connect");
  EXPECT_EQ(c.adaptor->CheckVerifyCode(1, reply, "13800000009", "1"), -998);
  EXPECT_EQ(c.script->Count("connect") - before, 3);
}

}  // namespace
