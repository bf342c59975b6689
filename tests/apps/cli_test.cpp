// orvane-cli as a process: its configuration commands, its JSON output, a
// password that reaches it only through a descriptor and never comes out
// again, and `quit` ending it at once while a command still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_commands.h"
#include "cli_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliProcess;

int Scaled(int ms) {
  const char* s = std::getenv("ORV_SANITIZED");
  return s && std::strcmp(s, "1") == 0 ? ms * 2 : ms;
}

struct Home {
  Home() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_cli_XXXXXX";
    std::vector<char> b(pattern.begin(), pattern.end());
    b.push_back('\0');
    path = mkdtemp(b.data());
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

std::string ReadAllFiles(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(ClientCli, DigestIsTheSaltedMd5OfTheLegacyBytes) {
  EXPECT_EQ(cli::MakePasswordDigest("PK3Vdhln", "secret"), "1b0f4d4bfc502d9e2994b162d6fed946");
  EXPECT_EQ(cli::MakePasswordDigest("PK3Vdhln", "密码"), "ae2c5bfe2e877f8dabbab09398ed0ad5");
}

TEST(ClientCli, ScriptSetsAndReadsConfiguration) {
  Home home;
  const std::string script = home.path + ".script";
  {
    std::ofstream s(script);
    s << "config set SERVICENAME 127.0.0.1,\nconfig get SERVICENAME\nconfig set NOTE two words \n"
         "config get NOTE\nconfig get MISSING_KEY\nwait 100003 --timeout 99999999999999999999\n"
         "wait 100003 --timeout 9223372036854775807\nwait 100003 --timeout -1\nstatus\nbogus\nquit\nstatus\n";
  }
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path, "--script", script});
  ASSERT_TRUE(cli.started());
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "ready", "", Scaled(5000)));
  EXPECT_EQ(v["accounts"].asInt(), 0);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "127.0.0.1,");
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "two words");
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_FALSE(v["found"].asBool());
  for (int i = 0; i < 3; ++i) {  // waits beyond any sensible time are refused, not overflowed
    ASSERT_TRUE(cli.ReadUntil(v, "result", "wait", Scaled(5000)));
    EXPECT_EQ(v["code"].asInt(), -995);
  }
  ASSERT_TRUE(cli.ReadUntil(v, "result", "status", Scaled(5000)));
  EXPECT_EQ(v["status"].asInt(), 3);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "bogus", Scaled(5000)));
  EXPECT_EQ(v["code"].asInt(), -995);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(5000)));
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(2000), &code));
  EXPECT_EQ(code, 0);
  const std::string& t = cli.Transcript();
  const std::string status_result = "\"command\":\"status\"";
  EXPECT_EQ(t.find(status_result), t.rfind(status_result));  // nothing runs after quit
  fs::remove(script);
}

TEST(ClientCli, SecretSettingIsStoredSealedAndNeverShown) {
  Home home;
  // The child's key for sealed values lies in this test's own data folder.
  setenv("XDG_DATA_HOME", (home.path + "/xdg").c_str(), 1);
  const std::string secret = "crash-secret-0123456789abcdef";
  const std::string script = home.path + "/script";
  std::ofstream(script) << "config set OSS_CRASH_ACCESS_KEY_SECRET " << secret
                        << "\nconfig get OSS_CRASH_ACCESS_KEY_SECRET\nquit\n";
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path + "/home", "--script", script});
  ASSERT_TRUE(cli.started());
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config set", Scaled(5000)));
  EXPECT_EQ(v["code"].asInt(), 0);
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_TRUE(v["found"].asBool());
  EXPECT_TRUE(v["secret"].asBool());
  EXPECT_FALSE(v.isMember("value"));
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(2000), &code));
  EXPECT_EQ(cli.Transcript().find(secret), std::string::npos);
  EXPECT_TRUE(fs::exists(home.path + "/xdg/orvane/data_protection.key"));
  EXPECT_EQ(ReadAllFiles(home.path + "/home").find(secret), std::string::npos);  // databases and logs
}

TEST(ClientCli, PasswordNeverComesOutAgain) {
  Home home;
  {
    std::ofstream s(home.path + ".script");
    // Timing settings take effect at the next start.
    s << "config set ENABLE_LOGGING 1\nconfig set CLIENT_LOGIN_RETRY_PAUSE_MS 10\n"
         "config set ENABLE_GET_SERVICE_LIST_FROM_SERVICE_DISTRIGBUTOR 0\n";
  }
  {
    CliProcess setup(ORV_CLI_BIN, {"--home", home.path, "--script", home.path + ".script"});
    int code;
    ASSERT_TRUE(setup.WaitExit(Scaled(5000), &code));
  }
  const std::string password = "secret";
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path}, &password);
  cli.Send("login 13800000001 --password-fd 3");
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "login", Scaled(10000)));
  EXPECT_NE(v["code"].asInt(), 0);  // no chat server here
  cli.Send("quit");
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(5000), &code));
  fs::remove(home.path + ".script");
  const std::string everything = cli.Transcript() + ReadAllFiles(home.path);
  EXPECT_EQ(everything.find("secret"), std::string::npos);
  EXPECT_EQ(everything.find("1b0f4d4bfc502d9e2994b162d6fed946"), std::string::npos);
}

TEST(ClientCli, QuitEndsTheProgramWhileACommandIsStillWaiting) {
  Home home;
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "ready", "", Scaled(5000)));
  cli.Send("wait 100003 --timeout 60");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  cli.Send("quit");
  int code = -1;
  ASSERT_TRUE(cli.WaitExit(Scaled(2000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(2000)));
}

TEST(ClientCli, EndOfInputRunsWhatIsQueuedThenQuits) {
  Home home;
  CliProcess cli(ORV_CLI_BIN, {"--home", home.path});
  cli.Send("config set K V");
  cli.Send("config get K");
  cli.CloseInput();
  Json::Value v;
  ASSERT_TRUE(cli.ReadUntil(v, "result", "config get", Scaled(5000)));
  EXPECT_EQ(v["value"].asString(), "V");
  ASSERT_TRUE(cli.ReadUntil(v, "result", "quit", Scaled(5000)));
}

}  // namespace
