// The accounts that signed in on this machine, their companies, and the
// protection of the stored password digest.
#include <dirent.h>

#include <cstdio>
#include <fstream>

#include "common/time_text.h"
#include "platform/protect/data_protection.h"
#include "records/account_data.h"
#include "store/database_util.h"
#include "store_test_support.h"

namespace store_test {
namespace {

const char kDigest[] = "e10adc3949ba59abbe56e057f20f883e";

using Company = uiadaptor::LogonCompanyData;  // {cid, is_admin, short_name, oa_url}

// Sample account whose texts depend on the uid, so a mix-up between rows shows: uid 8 gets the
// username 13800008. The quotes in self_tag and in the second company's name check that such texts
// are stored as data, and that company's empty oa_url is a valid value, unlike NULL, which makes
// the row unreadable.
uiadaptor::LogonUserData Account(int uid, int64_t last_logon) {
  uiadaptor::LogonUserData a;
  a.uid = uid;
  a.username = "1380000" + std::to_string(uid);
  a.keycodemd5 = kDigest;
  a.last_logon_datetime = last_logon;
  a.if_auto_logon = true;
  a.self_tag = "tag 'of' " + std::to_string(uid);
  a.last_get_session_list_time_stamp = 1700000000001;
  a.version = 4;
  a.last_get_orgnazation_time_stamp = 1700000000002;
  a.companies = {Company{10, 1, "Acme", "https://oa.acme.test/"}, Company{11, 0, "Beta \"B\"", ""}};
  return a;
}

// Compares an account read from the store with the one written. last_logon_time_text is not set by
// Account(); the store derives it on reading, so the expected text is computed here from the
// sign-in time.
void ExpectSame(const uiadaptor::LogonUserData& got, const uiadaptor::LogonUserData& want) {
  EXPECT_EQ(got.uid, want.uid);
  EXPECT_EQ(got.username, want.username);
  EXPECT_EQ(got.keycodemd5, want.keycodemd5);
  EXPECT_EQ(got.last_logon_datetime, want.last_logon_datetime);
  EXPECT_EQ(got.last_logon_time_text, TimeText(want.last_logon_datetime));
  EXPECT_EQ(got.if_auto_logon, want.if_auto_logon);
  EXPECT_EQ(got.self_tag, want.self_tag);
  EXPECT_EQ(got.last_get_session_list_time_stamp, want.last_get_session_list_time_stamp);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.last_get_orgnazation_time_stamp, want.last_get_orgnazation_time_stamp);
  EXPECT_TRUE(util::CompanyListEquals(got.companies, want.companies)) << "uid " << want.uid;
}

class AccountsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db_ = OpenStore();
  }
  // A failing read is recorded but does not stop the test, so callers assert the size before they
  // index into the result.
  std::vector<uiadaptor::LogonUserData> List() {
    std::vector<uiadaptor::LogonUserData> list;
    EXPECT_TRUE(db_->GetLogonUserList(&list));
    return list;
  }
  // Every byte the store and its log left in the base folder.
  std::string EverythingOnDisk() {
    // Starts with the log text and adds each entry directly in base_ whose name does not begin
    // with a dot, so a journal left beside the database would be searched too. If the folder
    // cannot be opened, the loop ends at once and only the logs are returned, which is why a
    // caller should also check that something was read.
    std::string all = Logs();
    DIR* dir = opendir(base_.c_str());
    while (dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
      if (e->d_name[0] != '.') all += ReadFile(base_ + "/" + e->d_name);
    }
    if (dir != nullptr) closedir(dir);
    return all;
  }
  // Looks at the common database past the store's own reading code. Columns come back separated by
  // '|' and each row ends in a newline, which is why the expected texts end in \n.
  std::string Rows(const std::string& sql) { return Sqlite(CommonDb(), sql); }
  std::shared_ptr<util::DatabaseUtil> db_;
};

TEST_F(AccountsTest, AccountsRoundTripWithTheirCompaniesNewestSignInFirst) {
  const auto older = Account(7, 1700000000000);
  const auto newer = Account(8, 1700000500000);
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, older));
  // Inserted second but expected first: the list is ordered by sign-in time, newest first, not by
  // the order of insertion.
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, newer));
  auto list = List();
  ASSERT_EQ(list.size(), 2u);
  ExpectSame(list[0], newer);
  ExpectSame(list[1], older);
  // Admin flag and address belong to the company rows. The columns of the same purpose in
  // logonuser are filled with 0 and empty text, whatever the companies hold.
  EXPECT_EQ(Rows("SELECT if_is_admin, quote(cid_list), quote(oa_url) FROM logonuser WHERE uid = 7;"), "0|''|''\n");

  // An update changes the row and its companies in place; a new company is added.
  auto changed = older;
  changed.username = "renamed";
  changed.last_logon_datetime = 1700000900000;
  changed.if_auto_logon = false;
  // Company 10 changes, 12 is new and 11 is left out. Leaving a company out of an update does not
  // delete it, so 11 is expected again below and the account ends with three company rows.
  changed.companies = {Company{10, 0, "Acme Ltd", "https://oa2/"}, Company{12, 1, "Gamma", "g"}};
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_UPDATE, true, changed));
  list = List();
  ASSERT_EQ(list.size(), 2u);
  changed.companies = {Company{10, 0, "Acme Ltd", "https://oa2/"}, Company{11, 0, "Beta \"B\"", ""},
                       Company{12, 1, "Gamma", "g"}};
  // The changed account moves to the front because its new sign-in time, 1700000900000, is later
  // than the 1700000500000 of uid 8.
  ExpectSame(list[0], changed);
  EXPECT_EQ(Rows("SELECT count(*) FROM logon_company_user_info WHERE uid = 7;"), "3\n");

  // An unknown operation writes only the companies; without them, nothing.
  auto companies_only = newer;
  companies_only.username = "not written";
  companies_only.companies = {Company{13, 0, "Delta", "d"}};
  // The 7 is an operation code that matches no known operation, not a uid; the data still belongs
  // to uid 8. With the second argument true, company 13 joins 10 and 11, which makes the three
  // rows counted below. With false, the call writes nothing and still reports success.
  EXPECT_TRUE(db_->UpdateLogonUser(7, true, companies_only));
  EXPECT_TRUE(db_->UpdateLogonUser(-1, false, companies_only));
  EXPECT_EQ(Rows("SELECT username FROM logonuser WHERE uid = 8;"), "13800008\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM logon_company_user_info WHERE uid = 8;"), "3\n");

  // A second insert of the same account fails on its uniqueness.
  EXPECT_FALSE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, false, newer));

  // Deleting an account leaves its company rows.
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_DELETE, false, newer));
  list = List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].uid, 7);
  EXPECT_EQ(Rows("SELECT count(*) FROM logon_company_user_info WHERE uid = 8;"), "3\n");
}

TEST_F(AccountsTest, CompaniesWithNullFieldsAndDamagedRowsAreSkippedTheRestIsReturned) {
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, Account(7, 1700000000000)));
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, false, Account(9, 1600000000000)));
  // Each statement prepares one case. The update has no uid condition, so company 11 loses its
  // address for uid 7 and uid 9 alike. Company 14 has text where the admin flag should be a
  // number, and uid 8 has 'v2' as its version. Uid 6 has NULL only in columns that may be NULL, so
  // it must still be read.
  Rows("UPDATE logon_company_user_info SET oa_url = NULL WHERE cid = 11;"
       "INSERT INTO logon_company_user_info (uid, cid, if_is_admin, oa_url, company_short_name) "
       "VALUES (7, 14, 'yes', 'u', 'bad admin flag');"
       "INSERT INTO logonuser (uid, username, keycodemd5, last_logon_datetime, if_auto_logon, cid_list, "
       "if_is_admin, self_tag, version, last_get_session_list_time_stamp, oa_url, last_get_orgnazation_time_stamp) "
       "VALUES (8, 'damaged', '', '1700000500000', 1, '', 0, '', 'v2', '0', '', '0');"
       "INSERT INTO logonuser (uid, username, keycodemd5, last_logon_datetime, if_auto_logon, cid_list, "
       "if_is_admin, self_tag, version, last_get_session_list_time_stamp, oa_url, last_get_orgnazation_time_stamp) "
       "VALUES (6, 'never', NULL, NULL, 0, '', 0, NULL, 1, '0', '', '0');");
  const std::string damaged_id = Rows("SELECT _id FROM logonuser WHERE uid = 8;");
  const auto list = List();
  // Four accounts are stored and only uid 8 is dropped. With its sign-in time of 1700000500000 it
  // would have been first; the rest follow as 7, 9 and 6, whose missing time counts as 0.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].uid, 7);
  // Of companies 10, 11 and 14 only 10 is readable. A bad company row costs the account that
  // company, not the account itself.
  ASSERT_EQ(list[0].companies.size(), 1u);
  EXPECT_EQ(list[0].companies[0].cid, 10);
  EXPECT_EQ(list[1].uid, 9);
  // A NULL sign-in time reads 0, shown as unknown.
  EXPECT_EQ(list[2].uid, 6);
  EXPECT_EQ(list[2].last_logon_datetime, 0);
  EXPECT_EQ(list[2].last_logon_time_text, "未知");
  EXPECT_EQ(list[2].keycodemd5, "");
  const std::string logs = Logs();
  // The id was read with a trailing newline, so the last character is cut off before the search:
  // "3\n" becomes "3". Uid 8 is the third row inserted, after 7 and 9.
  EXPECT_NE(logs.find("row _id " + damaged_id.substr(0, damaged_id.size() - 1) + " of table logonuser skipped"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("of table logon_company_user_info skipped"), std::string::npos);
}

TEST_F(AccountsTest, DigestIsNeverInClearOnDiskOrInTheLogAlsoAfterALegacyRowIsRewritten) {
  // A row written before the protection holds the digest as it stands; it still reads.
  Rows(std::string("INSERT INTO logonuser (uid, username, keycodemd5, last_logon_datetime, if_auto_logon, "
                   "cid_list, if_is_admin, self_tag, version, last_get_session_list_time_stamp, oa_url, "
                   "last_get_orgnazation_time_stamp) VALUES (5, 'legacy', '") +
       kDigest + "', '1700000000000', 1, '', 0, '', 1, '0', '', '0');");
  auto list = List();
  ASSERT_EQ(list.size(), 1u);
  // A stored value that is not in the protected form is handed out unchanged, so accounts from
  // older files keep working until their next write.
  EXPECT_EQ(list[0].keycodemd5, kDigest);

  // The next write stores it protected, and the freed page keeps no copy.
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_UPDATE, false, list[0]));
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, Account(7, 1700000100000)));
  list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].keycodemd5, kDigest);
  EXPECT_EQ(list[1].keycodemd5, kDigest);
  const std::string stored = Rows("SELECT keycodemd5 FROM logonuser WHERE uid = 7;");
  // The 61 bytes are encoded in 21 groups of three, the last one padded, and each group gives four
  // characters: 84. The extra 1 is the newline that ends the row.
  EXPECT_EQ(stored.size(), 84u + 1u) << stored;  // base64 of 1 + 12 + 32 + 16 bytes
  EXPECT_NE(Rows("SELECT keycodemd5 FROM logonuser WHERE uid = 5;"), stored) << "nonce and uid differ";

  // Taken only after the old row was rewritten. The search covers the raw file and not just live
  // rows, so a copy of the old value left in freed space would be found. The check for a non-empty
  // result keeps the search from passing merely because nothing was read.
  const std::string disk = EverythingOnDisk();
  EXPECT_FALSE(disk.empty());
  EXPECT_EQ(disk.find(kDigest), std::string::npos);
  EXPECT_NE(Logs().find("UpdatLogonUserCompanyInfo"), std::string::npos) << "the log was written";

  // A protected value moved to another account does not open there.
  Rows("UPDATE logonuser SET keycodemd5 = (SELECT keycodemd5 FROM logonuser WHERE uid = 7) WHERE uid = 5;");
  list = List();
  ASSERT_EQ(list.size(), 2u);
  // Uid 5 is second, as its sign-in time of 1700000000000 is earlier than the 1700000100000 of uid
  // 7. The protection is bound to the uid, so the value copied from uid 7 does not give the digest
  // for uid 5, although both accounts were stored with the same one.
  EXPECT_NE(list[1].keycodemd5, kDigest);
}

TEST_F(AccountsTest, WithoutAKeyTheAccountIsKeptButItsDigestIsNot) {
  { std::ofstream(root_ + "/not_a_folder") << "x"; }
  // The path leads through a regular file, so the key folder can neither exist nor be created, and
  // there is no key to protect with.
  platform::SetProtectionKeyFolder(root_ + "/not_a_folder/keys");
  // The insert succeeds all the same. The digest column gets empty text, never the clear digest,
  // and the log names the uid.
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, false, Account(7, 1700000000000)));
  EXPECT_EQ(Rows("SELECT uid, quote(keycodemd5) FROM logonuser;"), "7|''\n");
  EXPECT_EQ(EverythingOnDisk().find(kDigest), std::string::npos);
  EXPECT_NE(Logs().find("password digest of uid 7 not protected"), std::string::npos);
}

TEST_F(AccountsTest, AKeyFileOthersCanReadIsRefusedWithAnErrorAndTheDigestIsNotUsed) {
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, false, Account(7, 1700000000000)));
  // Shows that the value opens with the key in its usual folder, so the later failure can only
  // come from the changed key file. The insert above also has to come before the copy, since the
  // protection needs a key file to exist.
  ASSERT_EQ(List().at(0).keycodemd5, kDigest);
  // The same key in a folder of its own, readable by the group.
  const std::string copy = root_ + "/copied_keys";
  ASSERT_EQ(mkdir(copy.c_str(), 0700), 0);
  {
    std::ifstream in(home_ + "/.local/share/orvane/data_protection.key", std::ios::binary);
    std::ofstream(copy + "/data_protection.key", std::ios::binary) << in.rdbuf();
  }
  // The mode is set explicitly because the one given to a newly created file depends on the umask.
  // The content equals the accepted key, so the group's read right is the only reason left for
  // refusing it.
  ASSERT_EQ(chmod((copy + "/data_protection.key").c_str(), 0640), 0);
  platform::SetProtectionKeyFolder(copy);

  const auto list = List();
  ASSERT_EQ(list.size(), 1u);  // the account stays, its digest does not open
  EXPECT_NE(list[0].keycodemd5, kDigest);
  // Writing under a refused key still saves the account but replaces the protected digest with
  // empty text. The earlier value is not kept, so the digest is gone until it is written again
  // with a usable key.
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_UPDATE, false, Account(7, 1700000100000)));
  EXPECT_EQ(Rows("SELECT uid, quote(keycodemd5) FROM logonuser;"), "7|''\n");
  const std::string logs = Logs();
  EXPECT_NE(logs.find("ERROR!!!!!!!!!!!!!!!!!!!!!!! : funs: 'util::UnprotectDigest' error: stored digest of uid 7 "
                      "cannot be opened: key file refused, others have rights to it"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("password digest of uid 7 not protected: key file refused"), std::string::npos) << logs;
}

TEST_F(AccountsTest, AFailingCompanyRowOrCommitWritesNothingAndIsReported) {
  // The second of three companies fails: neither the account nor any company is kept.
  Rows("CREATE TRIGGER refuse BEFORE INSERT ON logon_company_user_info WHEN NEW.cid = 11 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The companies come in the order 10, 11, 12. The account and company 10 are written before the
  // trigger refuses 11, so finding no rows at all proves that the whole transaction was undone.
  // Operation 42 writes no account, but its company rows are undone together in the same way.
  auto account = Account(7, 1700000000000);
  account.companies.push_back(Company{12, 0, "third", "t"});
  EXPECT_FALSE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, account));
  EXPECT_FALSE(db_->UpdateLogonUser(42, true, account));
  EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM logonuser) || ',' || (SELECT count(*) FROM logon_company_user_info);"),
            "0,0\n");
  // The trigger has to go before the next part, or it would make the insert fail for the wrong
  // reason and block the final one.
  Rows("DROP TRIGGER refuse;");

  // Another process holds a read transaction past the busy time-out: the commit fails.
  db_->SetBusyTimeoutMillis(100);
  {
    HeldReadTransaction reader(CommonDb());
    ASSERT_TRUE(reader.holding());
    // The rows can be prepared while another connection is reading, but the commit needs the file
    // to itself. It gives up after the time-out and the insert reports false.
    EXPECT_FALSE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, account));
  }
  EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM logonuser) || ',' || (SELECT count(*) FROM logon_company_user_info);"),
            "0,0\n");
  // The reader ended with the block above. The same insert now succeeds, which shows that no
  // transaction stayed open and that no row for uid 7 was left behind, as that would break the
  // uniqueness of uid.
  EXPECT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, account));
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(AccountsTest, AnOlderCommonFileTakesNewAccountsAfterItsUpgrade) {
  // The store must close its connection before the file is removed; otherwise it would go on using
  // the deleted file while a new one is made under the same name.
  db_.reset();
  ASSERT_EQ(std::remove(CommonDb().c_str()), 0);
  Sqlite(CommonDb(),
         "CREATE TABLE [logonuser] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [uid] INTEGER UNIQUE NOT "
         "NULL, [username] TEXT NULL, [keycodemd5] TEXT NULL, [last_logon_datetime] TEXT NULL, [if_auto_logon] "
         "INTEGER NOT NULL, [self_tag] TEXT NULL, [version] INTEGER NOT NULL, [last_get_session_list_time_stamp] "
         "TEXT NOT NULL );");
  db_ = OpenStore();
  const auto account = Account(7, 1700000000000);
  // The table just made lacks cid_list, if_is_admin, oa_url and last_get_orgnazation_time_stamp,
  // and the whole company table is missing. The insert can work only because opening the store
  // added them.
  ASSERT_TRUE(db_->UpdateLogonUser(util::OPERATION_TYPE_INSERT, true, account));
  const auto list = List();
  ASSERT_EQ(list.size(), 1u);
  ExpectSame(list[0], account);
}

}  // namespace
}  // namespace store_test
