// The installation's settings as the adaptor reads them when it is built: the
// object store reached at the endpoints, with the CA file and crash-report
// credentials the rows name (the object-store fixture on loopback); the
// store's busy time-out seen from a second connection; the key folder of the
// sealed digest; the default host the connection goes to; rows that cannot
// be used keep their defaults and say so in the log, never with a secret.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client_harness.h"
#include "oss_test_support.h"
#include "platform/codepage/code_page.h"
#include "platform/protect/data_protection.h"
#include "store/aliyun_oss_util.h"
#include "store/database_util.h"
#include "store/protected_digest.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ClientHarness;
using testing_support::ReadTree;
using testing_support::kNoRow;
using testing_support::Scaled;
using testing_support::TempFolder;

constexpr char kCrashId[] = "crashkey0123456A";
constexpr char kCrashSecret[] = "crashsecret0123456789abcdefghi";

std::string StoredRow(const std::string& home, const std::string& key) {
  util::DatabaseUtil store;
  store.SetBaseFolder(home);
  std::string value;
  if (!store.OpenCommonDatabase() || !store.GetConfiguration(key, &value)) return "<none>";
  return value;
}

// The settings are process-wide where the platform keeps them; each test
// leaves the defaults behind.
class ClientSettings : public ::testing::Test {
 protected:
  // The default key folder lies in the test's own data folder.
  void SetUp() override { setenv("XDG_DATA_HOME", (scratch_.path() + "/xdg").c_str(), 1); }
  void TearDown() override {
    platform::SetProtectionKeyFolder("");
    (void)platform::SetLegacyCodePage(platform::kDefaultLegacyCodePage);
  }
  TempFolder scratch_;  // key folder and work files, apart from the client's home
};

TEST_F(ClientSettings, ObjectStoreRequestsGoWhereTheRowsSay) {
  orvtest::OssFixture fixture(orvtest::OssFixtureOptions{
      0, std::string(R"({"test-id":{"secret":"test-secret","token":"test-token"},")") + kCrashId +
             R"(":{"secret":")" + kCrashSecret + R"("}})"});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  const std::string keys = scratch_.path() + "/keys";
  ClientHarness c({{"OSS_ENDPOINT", fixture.endpoint()},
                   {"OSS_IMAGE_ENDPOINT", fixture.image_endpoint()},
                   {"OSS_IMAGE_CNAME", fixture.image_cname()},
                   {"OSS_CA_FILE", fixture.ca_file()},
                   {"OSS_PATH_STYLE", "1"},
                   {"OSS_LOW_SPEED_TIME_S", "5"},
                   {"OSS_CRASH_ACCESS_KEY_ID", kCrashId},
                   {"OSS_CRASH_ACCESS_KEY_SECRET", kCrashSecret},
                   {"DATA_PROTECTION_KEY_FOLDER", keys}});
  util::AliyunOssUtil& oss = util::AliyunOssUtil::GetInstance();
  const std::string work = scratch_.path() + "/work";
  const std::string image = orvtest::RandomBytes(3000);
  orvtest::WriteFile(work + "/p.jpg", image);
  const auto token = orvtest::TestToken();

  // Regional endpoint, path style, the fixture's own CA.
  ASSERT_TRUE(oss.AliyunUploadfile(util::kOssStoreImage, 5, 6, token, work, "p.jpg"));
  ASSERT_TRUE(oss.AliyunUploadfile(util::kOssStoreHeadImage, 5, 6, token, work, "p.jpg"));
  // The image-processing host and the service's own image host.
  ASSERT_TRUE(oss.AliyunDownloadFile(util::kOssStoreHeadImage, util::kOssImageOriginal, 5, 6, token, work + "/h",
                                     "p.jpg", 0, 0, 0));
  ASSERT_TRUE(oss.AliyunDownloadFile(util::kOssStoreImage, util::kOssImageOriginal, 5, 6, token, work + "/i",
                                     "p.jpg", 0, 0, 0));
  EXPECT_TRUE(orvtest::ReadFile(work + "/i/p.jpg") == image);
  // The crash-report store's own credentials.
  orvtest::WriteFile(work + "/dump.zip", orvtest::RandomBytes(4000));
  ASSERT_TRUE(oss.AliyunUploadDumpfile("1.2.3", work + "/dump.zip", "dump.zip"));

  const std::string port = std::to_string(fixture.port());
  const auto requests = fixture.Requests();
  ASSERT_EQ(requests.size(), 5u);
  const struct {
    const char* host;
    const char* style;
    const char* bucket;
  } expected[] = {
      {"oss.localhost", "path", "orv-session-file"},
      {"oss.localhost", "path", "orv-file-server"},
      {"img.localhost", "path", "orv-file-server"},
      {"pic.localhost", "cname", "orv-session-file"},
      {"oss.localhost", "path", "orv-crash-collection"},
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]["host"].asString(), std::string(expected[i].host) + ":" + port);
    EXPECT_EQ(requests[i]["style"].asString(), expected[i].style);
    EXPECT_EQ(requests[i]["bucket"].asString(), expected[i].bucket);
    EXPECT_EQ(requests[i]["status"].asInt(), 200);
  }
  EXPECT_EQ(requests[4]["headers"]["authorization"].asString().rfind(std::string("OSS ") + kCrashId + ":", 0), 0u);

  // The secret written in clear is sealed in place with the key of the set
  // folder, and neither credential reached the log.
  const std::string stored = StoredRow(c.home.path(), "OSS_CRASH_ACCESS_KEY_SECRET");
  EXPECT_NE(stored, kCrashSecret);
  EXPECT_EQ(stored.find(kCrashSecret), std::string::npos);
  EXPECT_TRUE(fs::exists(keys + "/data_protection.key"));
  std::string opened;
  EXPECT_EQ(util::OpenStoredSecret("configuration:OSS_CRASH_ACCESS_KEY_SECRET", stored, &opened),
            util::StoredSecretForm::kSealed);
  EXPECT_EQ(opened, kCrashSecret);
  c.adaptor->Release();
  const std::string logs = ReadTree(c.home.path() + "/log");
  EXPECT_NE(logs.find("setting OSS_CRASH_ACCESS_KEY_SECRET was stored in clear and is sealed now"), std::string::npos);
  EXPECT_EQ(logs.find(kCrashSecret), std::string::npos);
  EXPECT_EQ(logs.find(kCrashId), std::string::npos);
}

TEST_F(ClientSettings, SealedSecretIsReadBackAndTheCaFileIsNeeded) {
  orvtest::OssFixture fixture(orvtest::OssFixtureOptions{
      0, std::string(R"({")") + kCrashId + R"(":{"secret":")" + kCrashSecret + R"("}})"});
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  const std::string keys = scratch_.path() + "/keys";
  const std::string dump = scratch_.path() + "/dump.zip";
  orvtest::WriteFile(dump, orvtest::RandomBytes(1000));
  std::map<std::string, std::string> rows = {{"OSS_ENDPOINT", fixture.endpoint()},
                                             {"OSS_CRASH_ACCESS_KEY_ID", kCrashId},
                                             {"DATA_PROTECTION_KEY_FOLDER", keys}};
  {
    // Stored through the adaptor's pass-through: sealed at once.
    ClientHarness first(rows);
    ASSERT_TRUE(uiadaptor::UIAdaptor::SetConfiguration("OSS_CRASH_ACCESS_KEY_SECRET", kCrashSecret));
    std::string stored;
    ASSERT_TRUE(uiadaptor::UIAdaptor::GetConfiguration(stored, "OSS_CRASH_ACCESS_KEY_SECRET"));
    EXPECT_EQ(stored.find(kCrashSecret), std::string::npos);
    rows["OSS_CRASH_ACCESS_KEY_SECRET"] = stored;
  }
  // The sealed row opens in the next client; without the fixture's CA the
  // store's certificate is refused and nothing reaches it.
  {
    ClientHarness without_ca(rows);
    EXPECT_FALSE(util::AliyunOssUtil::GetInstance().AliyunUploadDumpfile("1.2.3", dump, "dump.zip"));
    EXPECT_TRUE(fixture.Requests().empty());
  }
  rows["OSS_CA_FILE"] = fixture.ca_file();
  ClientHarness with_ca(rows);
  EXPECT_TRUE(util::AliyunOssUtil::GetInstance().AliyunUploadDumpfile("1.2.3", dump, "dump.zip"));
  EXPECT_EQ(fixture.Requests().size(), 1u);
}

TEST_F(ClientSettings, UnusableRowsKeepTheirDefaultsAndSayWhy) {
  const std::string secret = "do-not-log-this-secret-0123456789";
  const struct {
    const char* key;
    const char* value;
    const char* logged;  // the note's text after "setting KEY ignored:"
  } rows[] = {
      {"DATABASE_BUSY_TIMEOUT_MS", "2s", "'2s' is no whole number from 0 to 600000; 2000 is used"},
      {"LEGACY_CODE_PAGE", "12345", "'12345' is no code page known here; 936 is used"},
      {"DEFAULT_SERVER_HOST", "chat host,2", "'chat host,2' is no host name or address"},
      {"DATA_PROTECTION_KEY_FOLDER", "keys/here", "'keys/here' is no absolute path"},
      {"OSS_ENDPOINT", "http://oss.example", "'http://oss.example' is no https://host[:port] endpoint"},
      {"OSS_IMAGE_CNAME", "https://pic.example/a b", "is no https://host[:port] endpoint"},
      {"OSS_PATH_STYLE", "yes", "'yes' is neither 0 nor 1; 0 is used"},
      {"OSS_CONNECT_TIMEOUT_MS", "0", "'0' is no whole number from 1 to 600000; 10000 is used"},
      {"OSS_LOW_SPEED_TIME_S", "-5", "'-5' is no whole number from 1 to 3600; 30 is used"},
      {"OSS_CA_FILE", "/nonexistent/ca.pem", "names no readable file"},
      {"OSS_CRASH_ACCESS_KEY_ID", "id with\r\nblank", "holds a blank"},
      {"CLIENT_REQUEST_TIMEOUT_MS", "ten", "'ten'"},
  };
  std::map<std::string, std::string> settings = {{"OSS_CRASH_ACCESS_KEY_SECRET", secret},
                                                 {"SERVICENAME", kNoRow}};
  for (const auto& r : rows) settings[r.key] = r.value;
  ClientHarness c(settings);
  uiadaptor::LoginRsp reply;
  ASSERT_EQ(c.Login(reply), 0);

  // The defaults hold: the build's host, the first code page, the key folder,
  // the object store's figures, and no crash credentials without a usable id.
  const auto calls = c.script->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].detail, std::string(ORV_TEST_DEFAULT_SERVER_HOST) + ":8884");
  EXPECT_EQ(platform::LegacyCodePage(), platform::kDefaultLegacyCodePage);
  EXPECT_EQ(platform::ProtectionKeyFolder(), scratch_.path() + "/xdg/orvane");
  const util::OssClientSettings& oss = util::AliyunOssUtil::GetInstance().Settings();
  EXPECT_TRUE(oss.endpoint.empty());
  EXPECT_TRUE(oss.image_cname.empty());
  EXPECT_FALSE(oss.path_style);
  EXPECT_EQ(oss.connect_timeout_ms, 10000);
  EXPECT_EQ(oss.low_speed_time_s, 30);
  EXPECT_EQ(oss.ca_file, "/nonexistent/ca.pem");  // kept: requests fail rather than trust more
  EXPECT_TRUE(oss.crash_access_key_id.empty());
  EXPECT_TRUE(oss.crash_access_key_secret.empty());
  c.adaptor->Release();

  const std::string logs = ReadTree(c.home.path() + "/log");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    const size_t at = logs.find(std::string("setting ") + r.key + " ignored:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(logs.find(r.logged, at), std::string::npos);
  }
  EXPECT_NE(logs.find("settings OSS_CRASH_ACCESS_KEY_ID and OSS_CRASH_ACCESS_KEY_SECRET are needed together"),
            std::string::npos);
  EXPECT_EQ(logs.find(secret), std::string::npos);
  EXPECT_EQ(logs.find("id with"), std::string::npos);
}

TEST_F(ClientSettings, DefaultHostAndKeyFolderReachSignIn) {
  const std::string keys = scratch_.path() + "/keys";
  const std::string digest = "5f4dcc3b5aa765d61d8327deb882cf99";
  ClientHarness c({{"SERVICENAME", kNoRow}, {"DEFAULT_SERVER_HOST", "chat.example.test"},
                   {"DATA_PROTECTION_KEY_FOLDER", keys}});
  uiadaptor::LoginRsp reply;
  ASSERT_EQ(c.Login(reply, digest), 0);
  const auto calls = c.script->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].detail, "chat.example.test:8884");
  EXPECT_EQ(StoredRow(c.home.path(), "SERVICENAME"), "chat.example.test");

  // The digest kept for automatic sign-in is sealed with the key of the set folder.
  EXPECT_TRUE(fs::exists(keys + "/data_protection.key"));
  std::vector<uiadaptor::LogonUserData> users;
  ASSERT_TRUE(util::DatabaseUtil::GetInstance()->GetLogonUserList(&users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].keycodemd5, digest);
  platform::SetProtectionKeyFolder(scratch_.path() + "/other");
  users.clear();
  ASSERT_TRUE(util::DatabaseUtil::GetInstance()->GetLogonUserList(&users));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_NE(users[0].keycodemd5, digest);  // another key cannot open it
}

TEST_F(ClientSettings, BusyTimeoutIsWhatTheRowSays) {
  // A second connection holds the common database; the client's write waits
  // the set time, not the default 2 s, and no longer than the set time.
  const struct {
    int setting_ms;
    int hold_ms;  // 0: held until the write gave up
    bool written;
  } cases[] = {{150, 0, false}, {4000, 2500, true}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.setting_ms);
    ClientHarness c({{"DATABASE_BUSY_TIMEOUT_MS", std::to_string(t.setting_ms)}});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((c.home.path() + "/orv_common.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release;
    if (t.hold_ms > 0)
      release = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(t.hold_ms));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
      });
    const auto start = std::chrono::steady_clock::now();
    const bool written = uiadaptor::UIAdaptor::SetConfiguration("BUSY_PROBE", "1");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (release.joinable()) release.join();
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(written, t.written);
    if (t.written) {
      EXPECT_GE(waited.count(), t.hold_ms - 50);
    } else {
      EXPECT_GE(waited.count(), t.setting_ms - 20);
      EXPECT_LT(waited.count(), Scaled(1500));  // the default would wait 2 s for each statement
    }
  }
}

}  // namespace
