// Files, connections, schema, upgrade and the start-up fix-up, on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "store/database_util.h"
#include "store_test_support.h"

namespace store_test {
namespace {

// Returns only the permission bits; the mask removes the file type that st_mode also holds. For a
// missing path the check fails and the zeroed structure gives 0.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string Objects(const std::string& db) {
  // The indexes that SQLite makes by itself for UNIQUE columns are left out, so the list holds
  // what the schema asks for, plus sqlite_sequence, which SQLite adds as soon as a table uses
  // AUTOINCREMENT.
  return Sqlite(db,
                "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' "
                "ORDER BY type, name;");
}

// name|type|notnull|default of every column of `table`.
std::string Columns(const std::string& db, const std::string& table) {
  // A default is shown as written in the schema, so the text '0' keeps its quotes and differs from
  // the number 0. A column without a default shows '-'. For example, if_is_admin|INTEGER|1|0 is a
  // NOT NULL column with the default 0.
  return Sqlite(db, "SELECT name || '|' || type || '|' || \"notnull\" || '|' || ifnull(dflt_value, '-') "
                    "FROM pragma_table_info('" + table + "');");
}

// Asks the kernel which files this process holds open by reading the links of descriptors 0 to
// 1023. readlink() does not end the text with a zero byte, so the string is built from the
// returned length. The path must be written as the kernel reports it, absolute and without
// symbolic links.
bool IsOpen(const std::string& path) {
  char target[PATH_MAX];
  for (int fd = 0; fd < 1024; ++fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
  }
  return false;
}

using DatabaseTest = StoreTest;

TEST_F(DatabaseTest, FreshBaseFolderGetsBothDatabasesPrivateWithEveryTableAndIndex) {
  const mode_t old_mask = umask(0);  // the modes must not depend on the umask
  auto db = OpenStore();
  ASSERT_TRUE(db->OpenUserDatabase(1234));
  // The umask belongs to the whole process, so it is restored as soon as the files exist.
  umask(old_mask);

  EXPECT_EQ(db->GetCommonDatabasePath(), base_ + "/orv_common.db");
  // Each account has its own file, named after the uid and kept two folders below the base folder.
  // Both folders are created by the open and are closed to other users, like the file itself.
  EXPECT_EQ(db->GetUserDatabasePath(), base_ + "/1234/database/1234.db");
  EXPECT_EQ(Mode(CommonDb()), 0600u);
  EXPECT_EQ(Mode(base_ + "/1234"), 0700u);
  EXPECT_EQ(Mode(base_ + "/1234/database"), 0700u);
  EXPECT_EQ(Mode(db->GetUserDatabasePath()), 0600u);

  EXPECT_EQ(Objects(CommonDb()),
            "index configuration_index\nindex logon_company_user_info_index\nindex logonuser_index\n"
            "table configuration\ntable logon_company_user_info\ntable logonuser\ntable sqlite_sequence\n");
  EXPECT_EQ(Objects(db->GetUserDatabasePath()),
            "index company_cache_index\nindex company_user_cache_index\nindex configuration_index\n"
            "index department_cache_index\nindex local_file_path_mapping_cache_index\nindex logonuser_index\n"
            "index message_index\nindex message_session_key_index\nindex message_two_man_key_index\n"
            "index session_index\nindex user_short_info_index\n"
            "table company_cache\ntable company_user_cache\ntable configuration\ntable department_cache\n"
            "table local_file_path_mapping_cache\ntable logonuser\ntable message\ntable session\n"
            "table sqlite_sequence\ntable user_short_info\n");
  EXPECT_EQ(Columns(CommonDb(), "logonuser"),
            "_id|INTEGER|1|-\nuid|INTEGER|1|-\nusername|TEXT|0|-\nkeycodemd5|TEXT|0|-\n"
            "last_logon_datetime|TEXT|0|-\nif_auto_logon|INTEGER|1|-\ncid_list|TEXT|0|-\n"
            "if_is_admin|INTEGER|1|-\nself_tag|TEXT|0|-\nversion|INTEGER|1|-\n"
            "last_get_session_list_time_stamp|TEXT|1|-\noa_url|TEXT|0|-\n"
            "last_get_orgnazation_time_stamp|TEXT|1|-\n");
  // The new session table already has every column of the upgrade list.
  const std::string session = Columns(db->GetUserDatabasePath(), "session");
  // These columns are part of the new table itself, and two are declared differently from the ones
  // an upgrade adds: local_last_read_message_id may be NULL here, and drafts_time_stamp and
  // backup_session_name have no default. Inserts must therefore suit both forms.
  for (const char* column : {"local_last_read_message_id|INTEGER|0|-", "draft_content_text|TEXT|0|-",
                             "drafts_time_stamp|TEXT|1|-", "backup_session_name|TEXT|1|-"}) {
    EXPECT_NE(session.find(column), std::string::npos) << column;
  }
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT sql FROM sqlite_master WHERE name = 'configuration_index';"),
            "CREATE INDEX [configuration_index] ON [configuration]( [keyname] )\n");

  // Opening again changes nothing.
  const std::string before = Sqlite(db->GetUserDatabasePath(), "SELECT sql FROM sqlite_master ORDER BY name;");
  // The connection is closed first, so the second round really opens existing files and runs
  // through the schema and upgrade steps again.
  db.reset();
  db = OpenStore();
  ASSERT_TRUE(db->OpenUserDatabase(1234));
  EXPECT_EQ(Sqlite(db->GetUserDatabasePath(), "SELECT sql FROM sqlite_master ORDER BY name;"), before);
}

TEST_F(DatabaseTest, OlderFilesGainExactlyTheMissingColumnsAndKeepTheirRows) {
  // A common file without the columns later versions added to logonuser.
  Sqlite(CommonDb(),
         "CREATE TABLE [logonuser] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [uid] INTEGER UNIQUE NOT "
         "NULL, [username] TEXT NULL, [keycodemd5] TEXT NULL, [last_logon_datetime] TEXT NULL, [if_auto_logon] "
         "INTEGER NOT NULL, [self_tag] TEXT NULL, [version] INTEGER NOT NULL, [last_get_session_list_time_stamp] "
         "TEXT NOT NULL );"
         "INSERT INTO logonuser (uid, username, keycodemd5, last_logon_datetime, if_auto_logon, self_tag, version,"
         " last_get_session_list_time_stamp) VALUES (5, 'old', '', '1700000000000', 1, 'tag', 3, '44');");
  // A user file whose session and department tables are of an older version.
  ASSERT_EQ(mkdir((base_ + "/77").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base_ + "/77/database").c_str(), 0700), 0);
  const std::string user_db = base_ + "/77/database/77.db";
  // The session table lacks four columns and department_cache lacks update_time. The recursive
  // query at the end counts n from 0 to 7 and adds eight messages, each with its own number as
  // both msg_id and sending_status, so every state can be followed through the opening.
  Sqlite(user_db,
         "CREATE TABLE [session] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [session_id] INTEGER UNIQUE "
         "NOT NULL, [if_two_man_session] INTEGER NOT NULL, [two_man_session_id] INTEGER NOT NULL, "
         "[two_man_session_creator_uid] INTEGER NULL, [two_man_session_acceptor_uid] INTEGER NULL, "
         "[muti_persion_session_uid_list] TEXT NULL, [name] TEXT NULL, [unread_message_count] INTEGER NOT NULL, "
         "[message_type] INTEGER NOT NULL, [latest_message_text] TEXT NULL, [latest_message_date_time] TEXT NOT "
         "NULL, [last_message_id] INTEGER NULL, [last_message_from_uid] INTEGER NOT NULL, [last_read_message_id] "
         "INTEGER NULL, [if_stay_on_top] INTEGER NOT NULL, [search_string] TEXT NULL, [create_time] TEXT NOT "
         "NULL, [version] INTEGER NOT NULL );"
         "INSERT INTO session (session_id, if_two_man_session, two_man_session_id, name, unread_message_count, "
         "message_type, latest_message_date_time, last_message_from_uid, if_stay_on_top, create_time, version) "
         "VALUES (9, 0, 0, 'team', 2, 1, '1700000000000', 4, 0, '1690000000000', 1);"
         "CREATE TABLE [department_cache] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [pid] INTEGER "
         "UNIQUE NOT NULL, [cid] INTEGER NULL, [name] TEXT NULL, [father_department_pid] INTEGER NULL, "
         "[manager_uid_list] TEXT NULL, [version] INTEGER NOT NULL );"
         "INSERT INTO department_cache (pid, cid, name, version) VALUES (3, 1, 'sales', 2);"
         "CREATE TABLE [message] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [msg_id] INTEGER NOT NULL, "
         "[unsent_msg_seq] INTEGER NOT NULL, [session_id] INTEGER NOT NULL, [two_man_session_id] INTEGER NOT "
         "NULL, [session_type] INTEGER NOT NULL, [msg_type] INTEGER NOT NULL, [msg_from_uid] INTEGER NOT NULL, "
         "[msg_body] TEXT NULL, [msg_update_time] TEXT NULL, [sending_status] INTEGER NOT NULL, "
         "[if_has_previous_msg] INTEGER NOT NULL );"
         "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < 7) "
         "INSERT INTO message (msg_id, unsent_msg_seq, session_id, two_man_session_id, session_type, msg_type, "
         "msg_from_uid, msg_body, sending_status, if_has_previous_msg) SELECT n, 0, 9, 0, 2, 1, 4, 'm', n, 0 FROM s;");

  auto db = OpenStore();
  ASSERT_TRUE(db->OpenUserDatabase(77));

  // The old row keeps its values. New NOT NULL columns are filled with their default 0, and the
  // columns that may be empty read NULL.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT uid, username, if_is_admin, quote(cid_list), quote(oa_url), "
                               "last_get_orgnazation_time_stamp FROM logonuser;"),
            "5|old|0|NULL|NULL|0\n");
  const std::string common_columns = Columns(CommonDb(), "logonuser");
  for (const char* column : {"last_get_orgnazation_time_stamp|TEXT|1|'0'", "if_is_admin|INTEGER|1|0",
                             "cid_list|TEXT|0|-", "oa_url|TEXT|0|-"}) {
    EXPECT_NE(common_columns.find(column), std::string::npos) << column << "\n" << common_columns;
  }
  EXPECT_EQ(Sqlite(user_db, "SELECT session_id, name, local_last_read_message_id, quote(draft_content_text), "
                            "drafts_time_stamp, quote(backup_session_name) FROM session;"),
            "9|team|0|NULL|0|''\n");
  const std::string session_columns = Columns(user_db, "session");
  // SQLite adds a NOT NULL column to an existing table only together with a default that is not
  // NULL, as the rows already there need a value. That is why these columns have defaults which a
  // newly created table does not declare.
  for (const char* column : {"local_last_read_message_id|INTEGER|1|0", "draft_content_text|TEXT|0|-",
                             "drafts_time_stamp|TEXT|1|'0'", "backup_session_name|TEXT|1|''"}) {
    EXPECT_NE(session_columns.find(column), std::string::npos) << column << "\n" << session_columns;
  }
  EXPECT_EQ(Sqlite(user_db, "SELECT pid, name, update_time FROM department_cache;"), "3|sales|0\n");
  // Left sending (1) or receiving (4): failed; every other state as it was.
  EXPECT_EQ(Sqlite(user_db, "SELECT group_concat(sending_status, ',') FROM (SELECT sending_status FROM message "
                            "ORDER BY msg_id);"),
            "0,2,2,3,5,5,6,7\n");
  // The tables the older file lacked are there too.
  EXPECT_NE(Objects(user_db).find("table user_short_info"), std::string::npos);
}

TEST_F(DatabaseTest, BaseFolderOutsideAsciiOpensTheSameFilesAgain) {
  const std::string base = root_ + "/数据 é";
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  // The store object lives for one round, so its connections are closed before the next. The
  // second round finds the value only if the path leads to the same file again and not to a new
  // one under a differently encoded name.
  for (int round = 0; round < 2; ++round) {
    util::DatabaseUtil db;
    db.SetBaseFolder(base);
    ASSERT_TRUE(db.OpenCommonDatabase());
    ASSERT_TRUE(db.OpenUserDatabase(42));
    if (round == 0) {
      ASSERT_TRUE(db.InsertConfiguration("first", "run"));
    } else {
      std::string value;
      EXPECT_TRUE(db.GetConfiguration("first", &value));
    }
  }
  EXPECT_EQ(Sqlite(base + "/orv_common.db", "SELECT keyvalue FROM configuration;"), "run\n");
  EXPECT_EQ(Mode(base + "/42/database/42.db"), 0600u);
}

TEST_F(DatabaseTest, FilesThatCannotBeOpenedAreReportedAndNeverUsed) {
  auto db = std::make_shared<util::DatabaseUtil>();
  EXPECT_FALSE(db->OpenCommonDatabase()) << "no base folder";
  // The base folder itself is not created by the store; if it is missing, the open fails.
  db->SetBaseFolder(base_ + "/missing");
  EXPECT_FALSE(db->OpenCommonDatabase());

  // Not a database: refused, and left exactly as it was.
  const std::string garbage(3000, 'x');
  { std::ofstream(CommonDb(), std::ios::binary) << garbage; }
  db->SetBaseFolder(base_);
  // The file exists and can be read, but its content is no database. It must not be replaced by a
  // new one, as it may be somebody's damaged data; the byte comparison below checks that.
  EXPECT_FALSE(db->OpenCommonDatabase());
  std::string value;
  // After a failed open, reads and writes answer false, so callers can go on without a database.
  EXPECT_FALSE(db->GetConfiguration("SERVICEPORT", &value));
  EXPECT_FALSE(db->InsertConfiguration("SERVICEPORT", "1"));
  EXPECT_EQ(ReadFile(CommonDb()), garbage);
  EXPECT_NE(Logs().find("cannot open " + CommonDb()), std::string::npos);
}

TEST_F(DatabaseTest, SecondSignInClosesTheFirstAndAFolderThatCannotBeMadeFailsTheOpen) {
  auto db = OpenStore();
  ASSERT_TRUE(db->OpenUserDatabase(1));
  const std::string first = base_ + "/1/database/1.db";
  EXPECT_TRUE(IsOpen(first));

  // Only one account database is open at a time; opening the second closes the first, which the
  // descriptor check confirms.
  ASSERT_TRUE(db->OpenUserDatabase(2));
  EXPECT_FALSE(IsOpen(first));
  EXPECT_TRUE(IsOpen(base_ + "/2/database/2.db"));

  // The account folder's name is taken by a file: no database, an ERROR line,
  // and the earlier account's database is not used any more.
  { std::ofstream(base_ + "/3") << "file"; }
  EXPECT_FALSE(db->OpenUserDatabase(3));
  // The earlier database is closed even though the new open failed. Otherwise data of the account
  // signing in could end up in the file of account 2.
  EXPECT_FALSE(IsOpen(base_ + "/2/database/2.db"));
  EXPECT_NE(Logs().find("cannot create folder " + base_ + "/3"), std::string::npos);

  // A folder without write access.
  ASSERT_EQ(mkdir((base_ + "/4").c_str(), 0500), 0);
  // Mode 0500 lets the owner list and enter the folder but not create anything in it. Root is not
  // bound by these rights, so the check is left out when the tests run as root.
  if (geteuid() != 0) {
    EXPECT_FALSE(db->OpenUserDatabase(4));
  }
}

TEST_F(DatabaseTest, CommitThatFailsLeavesTheTableAsItWasAndIsReported) {
  auto db = OpenStore();
  // Keeps the two expected failures short; each waits for the full time-out.
  db->SetBusyTimeoutMillis(100);
  ASSERT_TRUE(db->InsertConfiguration("kept", "1"));
  {
    // The reader lives only inside this block. While it holds its transaction, neither the insert
    // nor the update can commit; when the block ends, the file is free again for the checks that
    // follow.
    HeldReadTransaction reader(CommonDb());
    ASSERT_TRUE(reader.holding());
    EXPECT_FALSE(db->InsertConfiguration("added", "2"));
    EXPECT_FALSE(db->UpdateConfiguration("kept", "3"));
  }
  std::string value;
  EXPECT_FALSE(db->GetConfiguration("added", &value));
  ASSERT_TRUE(db->GetConfiguration("kept", &value));
  EXPECT_EQ(value, "1");
  // Confirms through a separate look at the file what the store reported: no new row, and the old
  // value unchanged.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT keyname || '=' || keyvalue FROM configuration;"), "kept=1\n");
  // Nothing is left half-open: the next writes go through.
  EXPECT_TRUE(db->InsertConfiguration("added", "2"));
  EXPECT_TRUE(db->UpdateConfiguration("kept", "3"));
}

TEST_F(DatabaseTest, WriterWaitsForAReaderThatEndsWithinTheBusyTimeout) {
  auto db = OpenStore();
  EXPECT_EQ(util::DatabaseUtil::kDefaultBusyTimeoutMillis, 2000);
  // The reader ends after about 200 ms, far within these 5000 ms, so a slow machine does not turn
  // the wait into a failure.
  db->SetBusyTimeoutMillis(5000);
  // Held by pointer so that the other thread can end the transaction. The main thread cannot do
  // it, because it is waiting inside the insert at that time.
  auto reader = std::make_unique<HeldReadTransaction>(CommonDb());
  ASSERT_TRUE(reader->holding());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.reset();
  });
  EXPECT_TRUE(db->InsertConfiguration("key", "value"));
  // The thread uses the local reader, and destroying a thread that was not joined ends the
  // program, so the join must come before the function returns.
  release.join();
  std::string value;
  EXPECT_TRUE(db->GetConfiguration("key", &value));
}

TEST_F(DatabaseTest, TwoClientsOnOneCommonFileDoNotFailEachOthersWrites) {
  auto first = OpenStore();
  auto second = OpenStore();  // a second client: its own connection to the same file
  // Each writer waits for the other instead of failing; the default 2 s wait can
  // run out on a heavily loaded test machine, so the test allows more.
  first->SetBusyTimeoutMillis(20000);
  second->SetBusyTimeoutMillis(20000);
  constexpr int kWrites = 25;
  // Each thread counts only in its own element, and the values are read after both joins, so no
  // lock is needed.
  int failed[2] = {0, 0};
  auto writer = [&](util::DatabaseUtil* db, int client) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = "client" + std::to_string(client) + "_" + std::to_string(i);
      // A failed insert skips the update and counts as one failure. The keys contain the client
      // number, so the two writers never compete for a row, only for the file.
      if (!db->InsertConfiguration(key, "v") || !db->UpdateConfiguration(key, "w")) ++failed[client];
    }
  };
  std::thread a(writer, first.get(), 0);
  std::thread b(writer, second.get(), 1);
  a.join();
  b.join();
  EXPECT_EQ(failed[0], 0);
  EXPECT_EQ(failed[1], 0);
  // Two clients with 25 keys each give 50 rows, and all must hold the updated value, so no write
  // of either side was lost.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT count(*) FROM configuration WHERE keyvalue = 'w';"),
            std::to_string(2 * kWrites) + "\n");
}

TEST_F(DatabaseTest, SchemaBuildersRefuseNamesThatAreNoPlainIdentifiers) {
  // The table name becomes part of the SQL text between brackets, where a ']' would end it and let
  // the rest run as SQL. Such a name, like an empty one, gives no statement at all, so a caller
  // gets empty text to recognise the refusal.
  EXPECT_EQ(util::DatabaseUtil::BuildSessionTableSql("x] ( a ); DROP TABLE [y"), "");
  EXPECT_EQ(util::DatabaseUtil::BuildMessageTableSql(""), "");
  // Digits and underscores are allowed. The index takes the table's name with _index added, so
  // tables with different names do not collide in their indexes, and "if not exists" lets the same
  // text run again on each opening.
  const std::string sql = util::DatabaseUtil::BuildUserShortInfoTableSql("user_short_info_2");
  EXPECT_EQ(sql,
            "CREATE TABLE  if not exists [user_short_info_2] ( [_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "[uid] INTEGER UNIQUE NOT NULL, [name] TEXT NULL, [img_url] TEXT NULL ); "
            "CREATE INDEX if not exists [user_short_info_2_index] ON [user_short_info_2]( [_id], [uid] ); ");
}

}  // namespace
}  // namespace store_test
