// The crash-report pass keeps its real two-minute delay: a dump placed before
// the start is not sent before it and is sent soon after. Runs in the normal
// configuration only (the sanitizer builds check the same pass with a short
// delay in client_upgrade_e2e_test).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "client_session.h"
#include "oss_fixture.h"
#include "oss_test_support.h"

namespace {

using testing_support::CliProcess;
using testing_support::ClientSession;
namespace fs = std::filesystem;

TEST(CrashReportDelay, TheFirstReportWaitsTwoMinutes) {
  const char* sanitized = std::getenv("ORV_SANITIZED");
  if (sanitized != nullptr && std::string(sanitized) == "1") GTEST_SKIP() << "normal configuration only";
  orvtest::OssFixtureOptions options;
  options.credentials_json = R"({"crash-id-1":{"secret":"crash-secret-1"}})";
  orvtest::OssFixture oss(options);
  ASSERT_TRUE(oss.ok()) << oss.error();
  ClientSession s(std::map<std::string, std::string>{{"ENABLE_WINDOWS_CRASH_EVENT", "1"}});
  ASSERT_TRUE(s.ok());
  {
    CliProcess cli(ORV_CLI_BIN, {"--home", s.home()});
    for (const std::string& line : std::vector<std::string>{
             "config set OSS_ENDPOINT " + oss.endpoint(), "config set OSS_CA_FILE " + oss.ca_file(),
             "config set OSS_PATH_STYLE 1", "config set OSS_CRASH_ACCESS_KEY_ID crash-id-1",
             "config set OSS_CRASH_ACCESS_KEY_SECRET crash-secret-1", "quit"}) {
      cli.Send(line);
    }
    int code = 0;
    ASSERT_TRUE(cli.WaitExit(30000, &code));
  }
  fs::create_directories(s.home() + "/dump");
  orvtest::WriteFile(s.home() + "/dump/late.dmp", "dump");
  oss.ClearRequests();
  auto cli = s.StartCli();
  const auto started = std::chrono::steady_clock::now();
  std::string report;
  while (!oss.ObjectBytes("orv-crash-collection", "3.1/late.dmp.zip", &report)) {
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(200)) << "no report";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(119));
  cli->Send("quit");
  int code = 0;
  EXPECT_TRUE(cli->WaitExit(20000, &code));
}

}  // namespace
