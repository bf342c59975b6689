// The upgrade check, the update package and the crash reports end to end:
// orvane-cli on its own home against the chat-server fixture (its upgrade
// port answers 1300 from `signin.data`'s `upgrade`) and the object-store
// fixture, which holds the package (seeded) and takes the crash reports under
// a long-lived key of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "cli_lines.h"
#include "client_session.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "oss_test_support.h"
#include "support/upgrade_offer.h"

namespace {

using testing_support::CliProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;
namespace fs = std::filesystem;

constexpr char kBucket[] = "orv-upgrade";
constexpr char kKey[] = "win/3.2/orvane-3.2.zip";
constexpr char kTokenId[] = "upg-id-5521";
constexpr char kTokenSecret[] = "upg-secret-5521";
constexpr char kSecurityToken[] = "upg-token-5521";
constexpr char kCrashId[] = "crash-id-8810";
constexpr char kCrashSecret[] = "crash-secret-8810";

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ReadTree(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) all += orvtest::ReadFile(e.path().string());
  return all;
}

bool Eventually(const std::function<bool()>& done, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(timeout_ms));
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

orvtest::OssFixtureOptions Credentials() {
  orvtest::OssFixtureOptions o;
  o.credentials_json = std::string("{\"") + kTokenId + "\":{\"secret\":\"" + kTokenSecret + "\",\"token\":\"" +
                       kSecurityToken + "\"},\"" + kCrashId + "\":{\"secret\":\"" + kCrashSecret + "\"}}";
  return o;
}

class UpgradeEndToEnd : public ::testing::Test {
 protected:
  UpgradeEndToEnd()
      : s_(std::map<std::string, std::string>{{"CLIENT_REQUEST_TIMEOUT_MS", "2000"}}), oss_(Credentials()) {}
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    bytes_ = orvtest::RandomBytes(450001, 31);
    orvtest::WriteFile(s_.home() + "/seed.bin", bytes_);
    ASSERT_TRUE(oss_.Command(std::string("seed ") + kBucket + " " + kKey + " " + s_.home() + "/seed.bin"));
    fs::remove(s_.home() + "/seed.bin");
    Offer(std::string(kBucket) + "/" + kKey, util::Md5Hex(bytes_));
  }
  // What the upgrade service answers from now on.
  void Offer(const std::string& url, const std::string& md5) {
    const Json::Value command =
        protocol_test::UpgradeOfferCommand({url, md5, kTokenId, kTokenSecret, kSecurityToken});
    ASSERT_EQ(s_.server().Control(command)["event"].asString(), "ok");
  }
  // The settings of the next start, set in a run of their own.
  void Configure(const std::map<std::string, std::string>& rows) {
    CliProcess cli(ORV_CLI_BIN, {"--home", s_.home()});
    for (const auto& [key, value] : rows)
      ASSERT_EQ(Command(cli, "config set " + key + " " + value, "config set")["code"].asInt(), 0) << cli.Transcript();
    Command(cli, "quit", "quit");
  }
  void ConfigureStore(const std::string& pause_ms) {
    Configure({{"OSS_ENDPOINT", oss_.endpoint()},
               {"OSS_CA_FILE", oss_.ca_file()},
               {"OSS_PATH_STYLE", "1"},
               {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", pause_ms}});
  }
  std::unique_ptr<CliProcess> Start() {
    auto cli = s_.StartCli();
    EXPECT_TRUE(s_.SignIn(*cli)) << cli->Transcript();
    return cli;
  }
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    return lines_.Command(cli, line, verb);
  }
  Json::Value Next(CliProcess& cli, const std::function<bool(const Json::Value&)>& pred, int timeout_ms = 20000) {
    return lines_.Next(cli, pred, timeout_ms);
  }
  static bool IsType(const Json::Value& v, int type) {
    return v["event"].asString() == "notification" && v["type"].asInt() == type;
  }
  static std::function<bool(const Json::Value&)> JobEnd(int job) {
    return [job](const Json::Value& v) { return v["event"].asString() == "job" && v["job"].asInt() == job; };
  }
  // `upgrade get` and the end of its job.
  Json::Value GetPackage(CliProcess& cli) {
    const Json::Value started = Command(cli, "upgrade get", "upgrade get");
    EXPECT_EQ(started["code"].asInt(), 0) << cli.Transcript();
    return Next(cli, JobEnd(started["job"].asInt()), 60000);
  }
  std::vector<Json::Value> Kept(CliProcess& cli, int type) {
    std::vector<Json::Value> out;
    for (const auto& v : lines_.Kept(cli))
      if (IsType(v, type)) out.push_back(v);
    return out;
  }
  std::vector<Json::Value> Gets() const {
    std::vector<Json::Value> out;
    for (const auto& r : oss_.Requests())
      if (r["op"].asString() == "get") out.push_back(r);
    return out;
  }
  std::string Package() const { return s_.home() + "/app_upgrade/orvane-3.2.zip"; }

  ClientSession s_;
  orvtest::OssFixture oss_;
  std::string bytes_;
  testing_support::CliLines lines_;
};

// The whole way: settings in a first run, then the check, the package and a
// crash report in the next, with no secret in any output, log or report.
TEST_F(UpgradeEndToEnd, CheckPackageAndCrashReportWithoutSecrets) {
  ConfigureStore("300");
  Configure({{"OSS_CRASH_ACCESS_KEY_ID", kCrashId},
             {"OSS_CRASH_ACCESS_KEY_SECRET", kCrashSecret},
             {"CLIENT_CRASH_REPORT_DELAY_MS", "500"},
             {"ENABLE_WINDOWS_CRASH_EVENT", "1"},
             {"OSS_TRACE_REQUESTS", "1"}});
  const std::string dump_folder = s_.home() + "/dump";
  fs::create_directories(dump_folder);
  const std::string dump = orvtest::RandomBytes(5000, 77);
  orvtest::WriteFile(dump_folder + "/run1.dmp", dump);
  orvtest::WriteFile(dump_folder + "/run1.dmp.zip", "left by an earlier run");
  orvtest::WriteFile(dump_folder + "/notes.txt", "not a dump");

  auto cli = Start();
  const Json::Value check = Command(*cli, "upgrade check 310", "upgrade check");
  ASSERT_EQ(check["code"].asInt(), 0) << cli->Transcript();
  EXPECT_EQ(check["rcode"].asInt(), 0);
  EXPECT_EQ(check["upgrade"].asInt(), 1);
  EXPECT_EQ(check["version"].asInt(), 320);
  EXPECT_EQ(check["version_name"].asString(), "3.2");
  EXPECT_EQ(check["download_url"].asString(), std::string(kBucket) + "/" + kKey);
  EXPECT_EQ(check["file_md5"].asString(), util::Md5Hex(bytes_));
  EXPECT_EQ(check["token"]["accessKeyId"].asString(), kTokenId);
  // The request as the service got it: platform 0, the uid in the frame and the body.
  s_.server().Control(R"({"op":"ping"})");
  const auto checks = s_.server().Events([](const Json::Value& v) {
    return v["event"].asString() == "check" && v["cmdid"].asInt() == 1300;
  });
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0]["ok"].asBool()) << checks[0].toStyledString();
  const auto requests = s_.server().Events(protocol_test::ChatServerProcess::Received(1300));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["header"]["uid"].asInt(), testing_support::kUid);
  EXPECT_EQ(requests[0]["body"]["version"].asInt(), 310);

  const Json::Value job = GetPackage(*cli);
  EXPECT_EQ(job["code"].asInt(), 0) << cli->Transcript();
  const auto finishes = Kept(*cli, 50005);
  ASSERT_EQ(finishes.size(), 1u) << cli->Transcript();
  EXPECT_EQ(finishes[0]["code"].asInt(), 0);
  EXPECT_TRUE(orvtest::ReadFile(Package()) == bytes_);
  EXPECT_FALSE(fs::exists(Package() + ".tmp"));
  EXPECT_FALSE(fs::exists(Package() + ".cfg"));

  // The crash report: the dump packed afresh under its archive's name, both gone.
  std::string report;
  EXPECT_TRUE(Eventually([&] { return oss_.ObjectBytes("orv-crash-collection", "3.1/run1.dmp.zip", &report); },
                         20000));
  EXPECT_TRUE(Eventually([&] { return !fs::exists(dump_folder + "/run1.dmp"); }, 10000));
  EXPECT_FALSE(fs::exists(dump_folder + "/run1.dmp.zip"));
  EXPECT_TRUE(fs::exists(dump_folder + "/notes.txt"));
  EXPECT_EQ(report.compare(0, 2, "PK"), 0);
  for (const auto& r : oss_.Requests()) {
    if (r["op"].asString() != "put") continue;
    EXPECT_EQ(r["key"].asString(), "3.1/run1.dmp.zip");
    EXPECT_FALSE(r["headers"].isMember("x-oss-date"));
    EXPECT_FALSE(r["headers"].isMember("content-md5"));
  }
  const Json::Value sealed = Command(*cli, "config get OSS_CRASH_ACCESS_KEY_SECRET", "config get");
  EXPECT_EQ(sealed.toStyledString().find(kCrashSecret), std::string::npos);
  Command(*cli, "quit", "quit");
  int code = 0;
  ASSERT_TRUE(cli->WaitExit(ScaledMs(10000), &code));

  const std::string everything = cli->Transcript() + ReadTree(s_.home() + "/log") + report;
  for (const std::string secret : {kTokenSecret, kSecurityToken, kCrashSecret}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
    EXPECT_EQ(everything.find(Hex(secret)), std::string::npos) << secret;
  }
}

TEST_F(UpgradeEndToEnd, RefusedPackagesLeaveNothingBehind) {
  ConfigureStore("300");
  auto cli = Start();
  // Without a check there is nothing to fetch.
  EXPECT_EQ(Command(*cli, "upgrade get", "upgrade get")["code"].asInt(), -995);

  // A wrong MD5: 1, one 50005 of -112, no package and no state. The right one
  // in capitals verifies.
  std::string upper = util::Md5Hex(bytes_);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string md5;
    int job;
    int finish;
  };
  for (const Case& c : {Case{"0123456789abcdef0123456789abcdef", 1, -112}, Case{upper, 0, 0}}) {
    SCOPED_TRACE(c.md5);
    lines_.Kept(*cli).clear();
    Offer(std::string(kBucket) + "/" + kKey, c.md5);
    ASSERT_EQ(Command(*cli, "upgrade check 310", "upgrade check")["code"].asInt(), 0) << cli->Transcript();
    EXPECT_EQ(GetPackage(*cli)["code"].asInt(), c.job) << cli->Transcript();
    const auto finishes = Kept(*cli, 50005);
    ASSERT_EQ(finishes.size(), 1u) << cli->Transcript();
    EXPECT_EQ(finishes[0]["code"].asInt(), c.finish);
    EXPECT_EQ(fs::exists(Package()), c.job == 0);
    EXPECT_FALSE(fs::exists(Package() + ".tmp"));
    EXPECT_FALSE(fs::exists(Package() + ".cfg"));
    fs::remove(Package());
  }

  // URLs that do not parse: 1, no request, no report.
  for (const std::string& url :
       std::vector<std::string>{"orvane-3.2.zip", "/win/orvane.zip", std::string(kBucket) + "/win/.."}) {
    SCOPED_TRACE(url);
    lines_.Kept(*cli).clear();
    oss_.ClearRequests();
    Offer(url, util::Md5Hex(bytes_));
    ASSERT_EQ(Command(*cli, "upgrade check 310", "upgrade check")["code"].asInt(), 0);
    EXPECT_EQ(GetPackage(*cli)["code"].asInt(), 1) << cli->Transcript();
    EXPECT_TRUE(Kept(*cli, 50005).empty()) << cli->Transcript();
    EXPECT_TRUE(oss_.Requests().empty());
  }

  // Wrong words, as a user types them.
  for (const char* line : {"upgrade check", "upgrade check abc", "upgrade check 310 --cid x", "upgrade check -1",
                           "upgrade get now", "upgrade check 310 --bogus 1"}) {
    const std::string verb = std::string(line).rfind("upgrade get", 0) == 0 ? "upgrade get" : "upgrade check";
    const Json::Value r = Command(*cli, line, verb);
    EXPECT_EQ(r["code"].asInt(), -995) << line << "\n" << cli->Transcript();
    EXPECT_FALSE(r["error"].asString().empty()) << line;
  }
  Command(*cli, "quit", "quit");
}

// Block 1 refused twice holds the download between blocks: a second `upgrade
// get` is refused, a `file cancel` of the URL ends the first with its own
// 50005 of -107 and no other.
TEST_F(UpgradeEndToEnd, ASecondGetIsRefusedAndACancelEndsTheDownload) {
  ConfigureStore("1500");
  auto cli = Start();
  ASSERT_EQ(Command(*cli, "upgrade check 310", "upgrade check")["code"].asInt(), 0) << cli->Transcript();
  ASSERT_TRUE(oss_.Command("fault 5xx 2 range=200000"));
  const Json::Value first = Command(*cli, "upgrade get", "upgrade get");
  ASSERT_EQ(first["code"].asInt(), 0);
  ASSERT_FALSE(Next(*cli, [](const Json::Value& v) { return IsType(v, 50000) && v["first"].asInt() == 0; }).isNull())
      << cli->Transcript();
  EXPECT_EQ(GetPackage(*cli)["code"].asInt(), 1) << cli->Transcript();
  const std::string url = std::string(kBucket) + "/" + kKey;
  EXPECT_EQ(Command(*cli, "file cancel " + url, "file cancel")["code"].asInt(), 0) << cli->Transcript();
  const Json::Value end = Next(*cli, JobEnd(first["job"].asInt()), 30000);
  EXPECT_EQ(end["code"].asInt(), 1) << cli->Transcript();
  Command(*cli, "status", "status");
  const auto finishes = Kept(*cli, 50005);
  ASSERT_EQ(finishes.size(), 1u) << cli->Transcript();
  EXPECT_EQ(finishes[0]["code"].asInt(), -107);
  EXPECT_FALSE(fs::exists(Package()));
  EXPECT_EQ(Command(*cli, "file cancel " + url, "file cancel")["code"].asInt(), -108);
  Command(*cli, "quit", "quit");
}

// A client killed in the middle of a download keeps its state: the next run
// fetches only the blocks that were not on disk yet.
TEST_F(UpgradeEndToEnd, ADownloadResumesAfterAKill) {
  bytes_ = orvtest::RandomBytes(5000000, 41);
  orvtest::WriteFile(s_.home() + "/big.bin", bytes_);
  ASSERT_TRUE(oss_.Command(std::string("seed ") + kBucket + " " + kKey + " " + s_.home() + "/big.bin"));
  Offer(std::string(kBucket) + "/" + kKey, util::Md5Hex(bytes_));
  ConfigureStore("1500");
  {
    auto cli = Start();
    ASSERT_EQ(Command(*cli, "upgrade check 310", "upgrade check")["code"].asInt(), 0);
    // Block 22 is refused twice, a pause apart: the blocks before it are
    // synced and recorded by the second refusal.
    ASSERT_TRUE(oss_.Command("fault 5xx 2 range=4400000"));
    ASSERT_EQ(Command(*cli, "upgrade get", "upgrade get")["code"].asInt(), 0);
    ASSERT_TRUE(Eventually([&] {
      int refused = 0;
      for (const auto& g : Gets()) refused += g["headers"]["range"].asString().rfind("bytes=4400000", 0) == 0;
      return refused >= 2;
    }, 30000)) << cli->Transcript();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cli->Signal(SIGKILL);
    int code = 0;
    ASSERT_TRUE(cli->WaitExit(ScaledMs(10000), &code));
    lines_.Forget(*cli);
  }
  ASSERT_TRUE(fs::exists(Package() + ".cfg"));
  oss_.ClearRequests();
  auto cli = Start();
  ASSERT_EQ(Command(*cli, "upgrade check 310", "upgrade check")["code"].asInt(), 0);
  EXPECT_EQ(GetPackage(*cli)["code"].asInt(), 0) << cli->Transcript();
  EXPECT_TRUE(orvtest::ReadFile(Package()) == bytes_);
  const auto progress = Kept(*cli, 50000);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["first"].asInt(), 1);
  const int64_t resumed_at = progress.front()["done"].asInt64();
  EXPECT_GT(resumed_at, 0);
  EXPECT_EQ(resumed_at % 200000, 0);
  for (const auto& g : Gets()) {
    const std::string range = g["headers"]["range"].asString();
    EXPECT_NE(range.rfind("bytes=0-199999", 0), 0u) << "block 0 is not fetched again";
  }
  Command(*cli, "quit", "quit");
}

// Crash reports: a store that refuses gets three PUTs about a pause apart and
// both files stay; with the crash event off neither the upload nor the
// cleaning runs; `quit` during the wait sends nothing.
TEST_F(UpgradeEndToEnd, CrashReportsRetryAndOnlyRunWhenEnabled) {
  Configure({{"OSS_ENDPOINT", oss_.endpoint()},
             {"OSS_CA_FILE", oss_.ca_file()},
             {"OSS_PATH_STYLE", "1"},
             {"OSS_CRASH_ACCESS_KEY_ID", kCrashId},
             {"OSS_CRASH_ACCESS_KEY_SECRET", kCrashSecret},
             {"CLIENT_CRASH_REPORT_DELAY_MS", "300"},
             {"CLIENT_CRASH_UPLOAD_RETRY_PAUSE_MS", "1000"},
             {"ENABLE_WINDOWS_CRASH_EVENT", "1"}});
  const std::string dumps = s_.home() + "/dump";
  fs::create_directories(dumps);
  orvtest::WriteFile(dumps + "/a.dmp", "dump");
  ASSERT_TRUE(oss_.Command("fault 5xx 3 key=3.1/a.dmp.zip"));
  std::vector<std::chrono::steady_clock::time_point> at;  // when each PUT was first seen
  {
    auto cli = s_.StartCli();
    EXPECT_TRUE(Eventually([&] {
      size_t puts = 0;
      for (const auto& r : oss_.Requests()) puts += r["op"].asString() == "put";
      while (at.size() < puts) at.push_back(std::chrono::steady_clock::now());
      return puts >= 3;
    }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(1500)));  // no fourth try
    Command(*cli, "quit", "quit");
  }
  size_t puts = 0;
  for (const auto& r : oss_.Requests()) puts += r["op"].asString() == "put";
  EXPECT_EQ(puts, 3u);
  ASSERT_EQ(at.size(), 3u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(800)) << i;
  EXPECT_TRUE(fs::exists(dumps + "/a.dmp"));
  EXPECT_TRUE(fs::exists(dumps + "/a.dmp.zip"));

  // Off: an old backup and the dump stay; on, with a long wait, quit ends it at once.
  // (A run that configures works with the settings before it: they come first.)
  Configure({{"ENABLE_WINDOWS_CRASH_EVENT", "0"}, {"CLIENT_CRASH_REPORT_DELAY_MS", "120000"}});
  const std::string backups = s_.home() + "/0/backupwebfile/upload";
  fs::create_directories(backups);
  orvtest::WriteFile(backups + "/~20000101x.zip", "old");
  for (const char* enabled : {"0", "1"}) {
    SCOPED_TRACE(enabled);
    if (enabled[0] == '1') Configure({{"ENABLE_WINDOWS_CRASH_EVENT", "1"}});
    oss_.ClearRequests();
    auto cli = s_.StartCli();
    Command(*cli, "status", "status");
    if (enabled[0] == '0') std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto started = std::chrono::steady_clock::now();
    Command(*cli, "quit", "quit");
    int code = 0;
    ASSERT_TRUE(cli->WaitExit(ScaledMs(10000), &code));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(ScaledMs(5000)));
    EXPECT_TRUE(oss_.Requests().empty());
    EXPECT_TRUE(fs::exists(backups + "/~20000101x.zip"));
  }
}

}  // namespace
