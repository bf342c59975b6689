// Configuration rows and the typed configuration front with its server lists.
#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "store/database_util.h"
#include "store/global_configration.h"
#include "store_test_support.h"

namespace store_test {
namespace {

using ConfigurationRowsTest = StoreTest;

TEST_F(ConfigurationRowsTest, KeysAndValuesRoundTripByteForByteWithTheirWriteTime) {
  // The write time is stored as local time, so the zone is fixed to make the expected texts the
  // same on each machine.
  setenv("TZ", "UTC", 1);
  tzset();
  platform::SetClockForTesting([] { return int64_t{1700000000123}; });  // 2023-11-14 22:13:20 UTC
  auto db = OpenStore();
  // Quotes, SQL text, characters outside ASCII, line breaks and an empty value must all come back
  // unchanged, both as keys and as values. The third key would drop the table if it were pasted
  // into a statement.
  const std::pair<std::string, std::string> rows[] = {
      {"plain", "value"},
      {"it's", "say \"hi\""},
      {"'; DROP TABLE configuration; --", "x' OR '1'='1"},
      {"键名", "值 with  spaces \n and a newline "},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    std::string value;
    // A key without a row is reported as false, which is how a caller tells it from a stored empty
    // value.
    EXPECT_FALSE(db->GetConfiguration(row.first, &value)) << row.first;
    ASSERT_TRUE(db->InsertConfiguration(row.first, row.second)) << row.first;
  }
  for (const auto& row : rows) {
    // The old content must be replaced even when the stored value is empty; without this start
    // value the "empty" row would prove nothing.
    std::string value = "stale";
    ASSERT_TRUE(db->GetConfiguration(row.first, &value)) << row.first;
    EXPECT_EQ(value, row.second);
  }
  // An equal minimum and maximum show that all five rows carry the same time, taken from the fixed
  // clock with its milliseconds dropped.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT count(*), min(update_datetime), max(update_datetime) FROM configuration;"),
            "5|2023-11-14_22:13:20|2023-11-14_22:13:20\n");
  // Hex shows the stored bytes themselves: 22 is the double quote, found on both sides of 6869,
  // with no escape characters added.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT hex(keyvalue) FROM configuration WHERE keyname = 'it''s';"),
            "7361792022686922\n");

  // A second insert of a key fails on its uniqueness and changes nothing.
  EXPECT_FALSE(db->InsertConfiguration("plain", "other"));
  // The new clock stands at 1700003600 s, one hour after 1700000000 s, so only the row updated now
  // shows 23:13:20.
  platform::SetClockForTesting([] { return int64_t{1700003600000}; });
  ASSERT_TRUE(db->UpdateConfiguration("it's", "new 'value'"));
  std::string value;
  ASSERT_TRUE(db->GetConfiguration("it's", &value));
  EXPECT_EQ(value, "new 'value'");
  ASSERT_TRUE(db->GetConfiguration("plain", &value));
  EXPECT_EQ(value, "value");
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT update_datetime FROM configuration WHERE keyname = 'it''s';"),
            "2023-11-14_23:13:20\n");
  // An update of a key without a row reports true and adds nothing.
  EXPECT_TRUE(db->UpdateConfiguration("absent", "1"));
  EXPECT_FALSE(db->GetConfiguration("absent", &value));
  // A NULL value reads as the empty text.
  Sqlite(CommonDb(), "INSERT INTO configuration (keyname, keyvalue, update_datetime) VALUES ('null', NULL, 'x');");
  value = "stale";
  ASSERT_TRUE(db->GetConfiguration("null", &value));
  EXPECT_EQ(value, "");
  // Puts the real clock back, since the replacement would otherwise stay in force for tests that
  // run later in the same process.
  platform::SetClockForTesting(nullptr);
}

TEST_F(ConfigurationRowsTest, SeveralRowsAreWrittenInOrderInOneTransaction) {
  setenv("TZ", "UTC", 1);
  tzset();
  platform::SetClockForTesting([] { return int64_t{1700000000123}; });
  auto db = OpenStore();
  ASSERT_TRUE(db->InsertConfiguration("kept", "old"));
  ASSERT_TRUE(db->InsertConfiguration("changed", "old"));
  // The later time marks the rows written by the batch: "kept" is not in it and must still show
  // 22:13:20.
  platform::SetClockForTesting([] { return int64_t{1700003600000}; });
  // Updated, inserted, and a key given twice (the later value holds).
  ASSERT_TRUE(db->WriteConfigurations({{"changed", "new"}, {"added", "x' OR '1'='1"}, {"twice", "1"}, {"twice", "2"}}));
  // Ordering by _id shows that "changed" was updated in its own row instead of being deleted and
  // added again, and that the repeated key has a single row with the value 2.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT keyname, keyvalue, update_datetime FROM configuration ORDER BY _id;"),
            "kept|old|2023-11-14_22:13:20\nchanged|new|2023-11-14_23:13:20\n"
            "added|x' OR '1'='1|2023-11-14_23:13:20\ntwice|2|2023-11-14_23:13:20\n");
  // An empty batch counts as success.
  EXPECT_TRUE(db->WriteConfigurations({}));
  // A row that cannot be written undoes the rows before it.
  Sqlite(CommonDb(), "CREATE TRIGGER refuse BEFORE INSERT ON configuration WHEN NEW.keyname = 'bad' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // "kept" is written first and succeeds; then the trigger refuses "bad". Reading "old" afterwards
  // shows that the finished first write was taken back too.
  EXPECT_FALSE(db->WriteConfigurations({{"kept", "lost"}, {"bad", "1"}}));
  std::string value;
  ASSERT_TRUE(db->GetConfiguration("kept", &value));
  EXPECT_EQ(value, "old");
  EXPECT_FALSE(db->GetConfiguration("bad", &value));
  platform::SetClockForTesting(nullptr);
}

class GlobalConfigrationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db_ = OpenStore();
    // The configuration front shares the store object with the test, so a test can write through
    // one and check through the other. The host given here is the default for the server names.
    config_ = std::make_unique<util::GlobalConfigration>(db_, "chat.example.test");
  }
  std::string Row(const std::string& key) {
    // The key is pasted into the SQL, so it must not contain a single quote. quote() keeps the
    // cases apart: empty text shows as '', NULL as NULL, and a missing row gives no output.
    return Sqlite(CommonDb(), "SELECT quote(keyvalue) FROM configuration WHERE keyname = '" + key + "';");
  }
  std::shared_ptr<util::DatabaseUtil> db_;
  std::unique_ptr<util::GlobalConfigration> config_;
};

TEST_F(GlobalConfigrationTest, EveryKnownKeyReadsItsDefaultAndWritesItBack) {
  const std::pair<const char*, const char*> defaults[] = {
      {"SERVICENAME", "chat.example.test"},
      {"SERVICEPORT", "8884"},
      {"UPGRADE_SERVICENAME", "chat.example.test"},
      {"UPGRADE_SERVICEPORT", "8900"},
      {"IP_DISTRIBUTOR_SERVICENAME", "chat.example.test"},
      {"IP_DISTRIBUTOR_SERVICEPORT", "8883"},
      {"ENABLE_GET_SERVICE_LIST_FROM_SERVICE_DISTRIGBUTOR", "1"},
      {"LAST_UPDATE_SERVICE_LIST_TIME_STAMP", "0"},
      {"LAST_LOGIN_FAILED_IP_INDEX", "0"},
      {"LAST_LOGIN_FAILED_COUNT", "0"},
      {"ENABLE_LOGGING", "0"},
      {"ENABLE_LOGGING_TO_DEBUG_VIEW", "0"},
      {"ENABLE_LOGGING_CALLBACK", "0"},
      {"P2P_FILE_SERVICE_PORT", "9999"},
      {"ENABLE_WINDOWS_CRASH_EVENT", "1"},
  };
  for (const auto& d : defaults) {
    // This read must come before the row is checked: the table starts out empty, and it is the
    // first read of a listed key that stores the default. After the loop there are exactly 15
    // rows, one for each key.
    EXPECT_EQ(config_->GetConfiguration(d.first), d.second) << d.first;
    EXPECT_EQ(Row(d.first), "'" + std::string(d.second) + "'\n") << d.first;
  }
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT count(*) FROM configuration;"), "15\n");
  // A stored value wins, even an empty one.
  config_->SetConfiguration("SERVICEPORT", "");
  EXPECT_EQ(config_->GetConfiguration("SERVICEPORT"), "");
  // Empty text reads as 0 here and not as the default 8884. The default replaces a value that is
  // missing or not a number, but not an empty one.
  EXPECT_EQ(config_->GetIntConfiguration("SERVICEPORT"), 0);
  config_->SetConfiguration("SERVICEPORT", "9000");
  EXPECT_EQ(config_->GetIntConfiguration("SERVICEPORT"), 9000);
}

TEST_F(GlobalConfigrationTest, KeysOutsideTheListReadEmptyWithoutARowButCanBeSet) {
  // Names are compared with regard to case, so the lower-case spelling is an unknown key.
  EXPECT_EQ(config_->GetConfiguration("servicename"), "");
  EXPECT_EQ(config_->GetConfiguration("NO_SUCH_KEY"), "");
  EXPECT_EQ(config_->GetIntConfiguration("NO_SUCH_KEY"), 0);
  // Unlike the listed keys, an unknown key leaves no row behind when it is read.
  EXPECT_EQ(Sqlite(CommonDb(), "SELECT count(*) FROM configuration;"), "0\n");
  config_->SetConfiguration("custom 'key'", "v1");
  // The first call has to insert the row and the second has to update it, as a plain second insert
  // would fail on the uniqueness of the key.
  config_->SetConfiguration("custom 'key'", "v2");
  std::string value;
  ASSERT_TRUE(db_->GetConfiguration("custom 'key'", &value));
  EXPECT_EQ(value, "v2");
  // Outside the list it still reads "" through the typed front.
  EXPECT_EQ(config_->GetConfiguration("custom 'key'"), "");
}

TEST_F(GlobalConfigrationTest, IntegersAreWholeDecimalInt32AndAnythingElseReadsTheDefault) {
  // Each case stores a text and reads it as a number. One sign is accepted, while spaces, trailing
  // characters and fractions are not. 2147483647 is the largest value that fits, so 2147483648
  // already falls back to the default. For ENABLE_LOGGING that default is 0, which looks the same
  // as a plain zero; the keys with defaults 1 and 9999 show that it really is the default that is
  // returned.
  const struct {
    const char* key;
    const char* stored;
    int32_t expected;
  } cases[] = {
      {"ENABLE_LOGGING", "12", 12},
      {"ENABLE_LOGGING", "-7", -7},
      {"ENABLE_LOGGING", "+3", 3},
      {"ENABLE_LOGGING", "2147483647", 2147483647},
      {"ENABLE_LOGGING", "-2147483648", -2147483647 - 1},
      {"ENABLE_LOGGING", "", 0},
      {"ENABLE_LOGGING", "12a", 0},
      {"ENABLE_LOGGING", "2147483648", 0},
      {"ENABLE_LOGGING", " 1", 0},
      {"ENABLE_LOGGING", "-", 0},
      {"ENABLE_WINDOWS_CRASH_EVENT", "12a", 1},
      {"ENABLE_WINDOWS_CRASH_EVENT", "1.0", 1},
      {"P2P_FILE_SERVICE_PORT", "port", 9999},
      {"SERVICENAME", "7x", 0},  // its default is a host, not a number
  };
  for (const auto& c : cases) {
    config_->SetConfiguration(c.key, c.stored);
    EXPECT_EQ(config_->GetIntConfiguration(c.key), c.expected) << c.key << " = '" << c.stored << "'";
    // A value that is no number is only replaced in the answer. The stored text is not corrected.
    EXPECT_EQ(config_->GetConfiguration(c.key), c.stored) << "the row stays as stored";
  }
  EXPECT_NE(Logs().find("value of ENABLE_WINDOWS_CRASH_EVENT is not a whole number"), std::string::npos);

  config_->SetIntConfiguration("LAST_LOGIN_FAILED_COUNT", -5);
  EXPECT_EQ(Row("LAST_LOGIN_FAILED_COUNT"), "'-5'\n");
  config_->SetIntConfiguration("LAST_LOGIN_FAILED_COUNT", 2147483647);
  EXPECT_EQ(config_->GetIntConfiguration("LAST_LOGIN_FAILED_COUNT"), 2147483647);
}

TEST_F(GlobalConfigrationTest, ServerListsPairHostsWithPorts) {
  struct Server {
    std::string host, port;
  };
  // Empty hosts are dropped, so "A,,B" gives two hosts, and its three ports do not match: the
  // result is false, yet the list is filled with the first two. With fewer ports than hosts, no
  // port is assigned at all. An empty port in front keeps its place, so ",2" leaves A without a
  // port, while the one after the last comma is ignored. Spaces are kept, and without any host the
  // list stays empty.
  const struct {
    const char* hosts;
    const char* ports;
    bool ok;
    std::vector<Server> servers;
  } cases[] = {
      {"A,B", "1,2", true, {{"A", "1"}, {"B", "2"}}},
      {"A,B", "1", false, {{"A", ""}, {"B", ""}}},
      {"A,,B", "1,2,3", false, {{"A", "1"}, {"B", "2"}}},
      {"A,B", ",2", true, {{"A", ""}, {"B", "2"}}},
      {"A", "1,", true, {{"A", "1"}}},
      {"", "1,2", false, {}},
      {",", "1", false, {}},
      {" A ,B", "1,2", true, {{" A ", "1"}, {"B", "2"}}},
  };
  for (const auto& c : cases) {
    // Both types follow the same rules, each with its own pair of keys: 1 reads SERVICENAME and
    // SERVICEPORT, 2 reads the UPGRADE_ pair.
    for (const uint32_t type : {1u, 2u}) {
      config_->SetConfiguration(type == 1 ? "SERVICENAME" : "UPGRADE_SERVICENAME", c.hosts);
      config_->SetConfiguration(type == 1 ? "SERVICEPORT" : "UPGRADE_SERVICEPORT", c.ports);
      std::vector<uiadaptor::ServerAddressData> list;
      EXPECT_EQ(config_->GetServerIpList(type, list), c.ok) << c.hosts << " / " << c.ports;
      // Checked even when the call reports false, because the list may be filled then. Stopping on
      // a wrong size keeps the loop below from reading past the end.
      ASSERT_EQ(list.size(), c.servers.size()) << c.hosts << " / " << c.ports;
      for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].type, static_cast<int>(type));
        EXPECT_EQ(list[i].ip, c.servers[i].host) << c.hosts << " / " << c.ports;
        EXPECT_EQ(list[i].port, c.servers[i].port) << c.hosts << " / " << c.ports;
      }
    }
  }
  std::vector<uiadaptor::ServerAddressData> list;
  EXPECT_FALSE(config_->GetServerIpList(3, list));
  EXPECT_TRUE(list.empty());
  EXPECT_NE(Logs().find("server type = 3, get server ip list from local failed"), std::string::npos);
}

TEST_F(GlobalConfigrationTest, DefaultListsComeFromTheDefaultHostAndResetPutsThemBack) {
  std::vector<uiadaptor::ServerAddressData> list;
  ASSERT_TRUE(config_->GetServerIpList(1, list));
  // The second call adds to the list and does not clear it, which is why two entries are expected.
  // A caller that wants only one type must pass an empty list.
  ASSERT_TRUE(config_->GetServerIpList(2, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ip + ":" + list[0].port, "chat.example.test:8884");
  EXPECT_EQ(list[1].ip + ":" + list[1].port, "chat.example.test:8900");

  config_->SetConfiguration("SERVICENAME", "a,b");
  config_->SetConfiguration("SERVICEPORT", "1,2");
  config_->SetConfiguration("UPGRADE_SERVICENAME", "u");
  config_->SetIntConfiguration("LAST_LOGIN_FAILED_IP_INDEX", 1);
  config_->SetIntConfiguration("LAST_LOGIN_FAILED_COUNT", 4);
  // Type 5 is unknown, so nothing is reset, including the failure counters.
  config_->ResetServerIpList(5);
  EXPECT_EQ(config_->GetConfiguration("SERVICENAME"), "a,b");
  EXPECT_EQ(config_->GetIntConfiguration("LAST_LOGIN_FAILED_COUNT"), 4);
  // Resetting type 1 restores its own host and port and sets both failure counters to 0. The
  // upgrade host keeps "u" until type 2 is reset.
  config_->ResetServerIpList(1);
  EXPECT_EQ(config_->GetConfiguration("SERVICENAME"), "chat.example.test");
  EXPECT_EQ(config_->GetConfiguration("SERVICEPORT"), "8884");
  EXPECT_EQ(config_->GetConfiguration("UPGRADE_SERVICENAME"), "u");
  EXPECT_EQ(config_->GetConfiguration("LAST_LOGIN_FAILED_IP_INDEX"), "0");
  EXPECT_EQ(config_->GetConfiguration("LAST_LOGIN_FAILED_COUNT"), "0");
  config_->ResetServerIpList(2);
  EXPECT_EQ(config_->GetConfiguration("UPGRADE_SERVICENAME"), "chat.example.test");
  EXPECT_EQ(config_->GetConfiguration("UPGRADE_SERVICEPORT"), "8900");

  // Without an installation setting the build's host is the default.
  util::GlobalConfigration built(db_);
  // Without this check the comparison below would also pass if the host set at build time were
  // empty.
  EXPECT_FALSE(built.DefaultServerHost().empty());
  EXPECT_EQ(built.DefaultServerHost(), ORV_TEST_DEFAULT_SERVER_HOST);
}

TEST_F(GlobalConfigrationTest, WithoutADatabaseDefaultsAreStillAnswered) {
  util::GlobalConfigration detached(nullptr, "h");
  EXPECT_EQ(detached.GetConfiguration("SERVICEPORT"), "8884");
  EXPECT_EQ(detached.GetIntConfiguration("ENABLE_WINDOWS_CRASH_EVENT"), 1);
  // There is nowhere to store the value; the call must simply return without harm.
  detached.SetConfiguration("SERVICEPORT", "1");
  // A store whose common database is not open answers the defaults too.
  auto closed = std::make_shared<util::DatabaseUtil>();
  util::GlobalConfigration unopened(closed, "h");
  EXPECT_EQ(unopened.GetConfiguration("SERVICENAME"), "h");
  EXPECT_EQ(unopened.GetIntConfiguration("ENABLE_LOGGING"), 0);
}

}  // namespace
}  // namespace store_test
