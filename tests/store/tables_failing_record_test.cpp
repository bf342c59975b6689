// A record that the database refuses in the middle of a list: every list
// writer reports it, and none keeps a part of its list, except the short user
// records, which are written one by one and keep the records that went in.
#include <functional>
#include <string>
#include <vector>

#include "store/database_util.h"
#include "store_test_support.h"

namespace store_test {
namespace {

constexpr int kUid = 700;
using Store = util::DatabaseUtil;

uiadaptor::SessionData Session(int id, int op) {
  uiadaptor::SessionData s;
  s.session_id = id;
  s.name = "s" + std::to_string(id);
  s.operation_type = op;
  return s;
}

uiadaptor::MsgData Message(int id, int op) {
  uiadaptor::MsgData m;
  m.session_id = 12;
  // Both keys are the same, so an update finds the record under the key it already has.
  m.msg_id = m.pre_msg_id = id;
  m.msg_body = "m" + std::to_string(id);
  m.operation_type = op;
  return m;
}

uiadaptor::CompanyUserData Person(int uid, int op) {
  uiadaptor::CompanyUserData p;
  p.uid = uid;
  p.cid = 10;
  p.username = "p" + std::to_string(uid);
  p.operation_type = op;
  return p;
}

uiadaptor::DepartmentData Department(int pid, int op) {
  uiadaptor::DepartmentData d;
  d.pid = pid;
  d.cid = 10;
  d.name = "d" + std::to_string(pid);
  d.operation_type = op;
  return d;
}

uiadaptor::UserShortInfoData ShortInfo(int uid, int op) {
  return {uid, "u" + std::to_string(uid), "", op};
}

// Writes the records (1, update), (2, insert), (3, insert) over a stored
// record 1; the call's result is "ok" or "failed".
struct WriterCase {
  const char* table;
  const char* key;  // the column the trigger looks at
  // Stores record 1 before the trigger exists, with the operation the caller passes.
  std::function<bool(Store&, int op)> seed;
  std::function<std::string(Store&)> write;
  // True when the records are written separately, so a refused one leaves its neighbours stored;
  // false when the whole list is undone.
  bool keeps_the_others;
};

// Record has to be named by the caller because it cannot be deduced from the arguments. Both
// callables are captured by value, so the returned function can outlive this call.
template <typename Record, typename Make, typename Write>
std::function<std::string(Store&)> Three(Make make, Write write) {
  return [make, write](Store& db) {
    // The refused record sits in the middle on purpose: the update before it gives a rollback
    // something to undo, and the insert after it shows whether the writer went on.
    const std::vector<Record> list = {make(1, util::OPERATION_TYPE_UPDATE), make(2, util::OPERATION_TYPE_INSERT),
                                      make(3, util::OPERATION_TYPE_INSERT)};
    return write(db, list);
  };
}

std::string Code(util::CacheWriteResult result) {
  // kNothingNew becomes "other", which matches neither expected word, so a writer that silently
  // skipped the list fails the test.
  return result == util::CacheWriteResult::kFailed ? "failed" : result == util::CacheWriteResult::kStored ? "ok" : "other";
}
std::string Flag(bool result) { return result ? "ok" : "failed"; }

using FailingRecordTest = StoreTest;

TEST_F(FailingRecordTest, EveryListWriterReportsTheRecordTheDatabaseRefused) {
  const WriterCase cases[] = {
      {"session", "session_id",
       [](Store& db, int op) { return db.UpdateSessionCache(kUid, {Session(1, op)}) == util::CacheWriteResult::kStored; },
       Three<uiadaptor::SessionData>(Session, [](Store& db, const std::vector<uiadaptor::SessionData>& l) {
         return Code(db.UpdateSessionCache(kUid, l));
       }),
       false},
      {"message", "msg_id",
       [](Store& db, int op) { return db.UpdateMessageCache(kUid, {Message(1, op)}) == util::CacheWriteResult::kStored; },
       Three<uiadaptor::MsgData>(Message, [](Store& db, const std::vector<uiadaptor::MsgData>& l) {
         return Code(db.UpdateMessageCache(kUid, l));
       }),
       false},
      {"company_user_cache", "uid", [](Store& db, int op) { return db.UpdateCompanyUserCache({Person(1, op)}); },
       Three<uiadaptor::CompanyUserData>(Person, [](Store& db, const std::vector<uiadaptor::CompanyUserData>& l) {
         return Flag(db.UpdateCompanyUserCache(l));
       }),
       false},
      {"department_cache", "pid", [](Store& db, int op) { return db.UpdateDepartment(kUid, {Department(1, op)}); },
       Three<uiadaptor::DepartmentData>(Department, [](Store& db, const std::vector<uiadaptor::DepartmentData>& l) {
         return Flag(db.UpdateDepartment(kUid, l));
       }),
       false},
      {"user_short_info", "uid", [](Store& db, int op) { return db.UpdateUserShortInfoCache(kUid, {ShortInfo(1, op)}); },
       Three<uiadaptor::UserShortInfoData>(ShortInfo,
                                           [](Store& db, const std::vector<uiadaptor::UserShortInfoData>& l) {
                                             return Flag(db.UpdateUserShortInfoCache(kUid, l));
                                           }),
       true},
  };
  auto db = OpenStore();
  ASSERT_TRUE(db->OpenUserDatabase(kUid));
  // The tool works on the same file the store has open, so it sees what the writers committed.
  const std::string file = db->GetUserDatabasePath();
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(c.seed(*db, util::OPERATION_TYPE_INSERT));
    const std::string dump = std::string("SELECT * FROM ") + c.table + " ORDER BY _id;";
    // Taken after seeding and before the write; the order by _id makes two dumps comparable as
    // plain text.
    const std::string before = Sqlite(file, dump);
    // Only an insert with key 2 is refused; the update of record 1 and the insert of record 3
    // pass. RAISE(ABORT) undoes just the failing statement and leaves an open transaction as it
    // is, so the earlier update disappears only if the writer rolls back.
    Sqlite(file, std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.table + " WHEN NEW." + c.key +
                     " = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(c.write(*db), "failed");
    if (c.keeps_the_others) {
      // Record 1 updated, record 3 inserted, record 2 nowhere.
      EXPECT_NE(Sqlite(file, dump), before);
      // The inner query fixes the row order before the keys are joined, giving "1,3" when only
      // record 2 is absent.
      EXPECT_EQ(Sqlite(file, std::string("SELECT group_concat(") + c.key + ") FROM (SELECT " + c.key + " FROM " +
                                 c.table + " ORDER BY _id);"),
                "1,3\n");
    } else {
      // Equal dumps mean that even the update of record 1, which had succeeded, was undone.
      EXPECT_EQ(Sqlite(file, dump), before);
    }
    // Trigger names are unique within a database, so the next case could not create its own
    // "refuse" while this one remained.
    Sqlite(file, "DROP TRIGGER refuse;");
    // Without the trigger the same list goes in.
    if (!c.keeps_the_others) {
      EXPECT_EQ(c.write(*db), "ok");
    }
  }
  // The word comes from the trigger's message, so finding it shows that SQLite's own error text
  // reaches the log.
  EXPECT_NE(Logs().find("refused"), std::string::npos);

  // Without a user database nothing is written and the writers say so.
  auto bare = OpenStore();
  // OpenStore opens only the common database. The empty lists below must fail too, although an
  // empty message or session list has nothing to write: a missing database is reported ahead of
  // that.
  EXPECT_EQ(bare->UpdateSessionCache(kUid, {Session(1, 0)}), util::CacheWriteResult::kFailed);
  EXPECT_EQ(bare->UpdateMessageCache(kUid, {}), util::CacheWriteResult::kFailed);
  EXPECT_FALSE(bare->UpdateCompanyUserCache({}));
  EXPECT_FALSE(bare->UpdateDepartment(kUid, {}));
  EXPECT_FALSE(bare->UpdateUserShortInfoCache(kUid, {}));
  EXPECT_FALSE(bare->UpdateCompanyCache(uiadaptor::CompanyData()));
  EXPECT_FALSE(bare->CleanOrgnizationData());
  EXPECT_FALSE(bare->RemoveSessionAndMessageCache(kUid, 1, 0));
}

}  // namespace
}  // namespace store_test
