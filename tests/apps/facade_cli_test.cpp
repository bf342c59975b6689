// orvane-cli --facade as a process: the start-up calls of `init` in order
// and the rows they leave, status and the folders, commands that run beside
// one another, waits, and quit or the input's end ending them in time. Each
// process has its own home and runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "cli_output.h"
#include "facade_driver.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliProcess;

// Drives the command-line program through its input lines and checks the JSON lines it prints. A
// test starts the process from a FacadeHome, sends commands, and picks out their answers by id
// with ResultOf. Ids count the sent lines from 1, so a test has to count every command, including
// those whose result it ignores. Lines are consumed as they are read, so results have to be asked
// for in the order they are printed. Time limits are five times longer when ORV_SANITIZED is set,
// whatever its value. The last test calls the session reference parser directly, without a
// process.
int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Owns the temporary folder tree and removes it at the end. Declare it before the process it
// starts, so that the process object is destroyed first and the folders are still there until
// then.
struct FacadeHome {
  FacadeHome() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_facade_XXXXXX";
    // mkdtemp writes the generated name over the X's, so it needs the string's own writable
    // buffer.
    path = mkdtemp(pattern.data());
    ::mkdir((path + "/run").c_str(), 0700);
    // Only the path is formed; the folder itself is not created here.
    home = path + "/home";
  }
  ~FacadeHome() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ec);
  }
  std::unique_ptr<CliProcess> Start() {
    return std::make_unique<CliProcess>(ORV_CLI_BIN, std::vector<std::string>{"--facade", "--home", home}, nullptr, nullptr,
                                        std::vector<std::string>{"XDG_RUNTIME_DIR=" + path + "/run"});
  }
  std::string path;
  std::string home;
};

// The next result line of command `id`, skipping every other line.
bool ResultOf(CliProcess& cli, int id, Json::Value* out, int timeout_ms = 20000) {
  // Callers pass unscaled milliseconds. The single deadline covers all skipped lines together, so
  // a steady flow of other output cannot extend the wait.
  const int64_t until = NowMs() + Scaled(timeout_ms);
  while (NowMs() < until) {
    if (!cli.ReadJson(*out, static_cast<int>(until - NowMs()))) return false;
    // The id alone is not enough, because "call" lines carry the id of their command too.
    if ((*out)["event"].asString() == "result" && (*out)["id"].asInt() == id) return true;
  }
  return false;
}

TEST(FacadeCli, InitMakesTheStartUpCallsInOrderAndKeepsTheRowsATestWrote) {
  FacadeHome h;
  fs::create_directories(h.path + "/res");
  {
    std::ofstream emotions(h.path + "/emotions.txt");
    emotions << "[smile] smile.gif\n[cry] cry.gif\n";
  }
  auto cli = h.Start();
  ASSERT_TRUE(cli->started());
  // Sent before init, so the row already exists when init fills in its defaults.
  cli->Send("config set ENABLE_LOGGING 0");
  cli->Send("init --server 127.0.0.1 --port 18084 --resources " + h.path + "/res --emotions " + h.path +
            "/emotions.txt");
  Json::Value line;
  ASSERT_TRUE(ResultOf(*cli, 1, &line));
  EXPECT_EQ(line["code"].asInt(), 0);

  const std::vector<std::string> calls = {"SetVersionInfo",       "Init",    "SetTempPath", "SetAppResourcePath",
                                          "SetEmotionMap",        "SetSessionWndManager", "SetSessionDataStore",
                                          "SetPath",              "SetPath", "SetPath",   "SetPreferredCompanyId"};
  // These reads skip nothing: a line of another kind between the calls, or a changed order, fails
  // the test. SetPath is expected three times, and only its name is compared.
  for (const std::string& want : calls) {
    ASSERT_TRUE(cli->ReadJson(line, Scaled(20000))) << cli->Transcript();
    EXPECT_EQ(line["event"].asString(), "call") << line.toStyledString();
    EXPECT_EQ(line["name"].asString(), want);
    EXPECT_EQ(line["id"].asInt(), 2);
  }
  ASSERT_TRUE(ResultOf(*cli, 2, &line));
  EXPECT_EQ(line["code"].asInt(), 0) << cli->Transcript();

  struct Row {
    const char* key;
    const char* value;
  };
  const Row rows[] = {{"IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1"},
                      {"IP_DISTRIBUTOR_SERVICEPORT", "18084"},
                      {"LAST_UPDATE_SERVICE_LIST_TIME_STAMP", "0"},
                      {"ENABLE_LOGGING", "0"},  // the stored switch, not the default 1
                      {"ENABLE_LOGGING_TO_DEBUG_VIEW", "1"},
                      {"ENABLE_WINDOWS_CRASH_EVENT", "0"}};
  // init was command 2, so the first row's query is 3 and the sixth is 8, which makes the status
  // after the loop 9.
  int id = 2;
  for (const Row& row : rows) {
    cli->Send(std::string("config get ") + row.key);
    ASSERT_TRUE(ResultOf(*cli, ++id, &line));
    EXPECT_EQ(line["value"].asString(), row.value) << row.key;
  }
  cli->Send("status");
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  EXPECT_TRUE(line["adaptor"].asBool());
  EXPECT_EQ(line["offline"].asInt(), 1);
  EXPECT_EQ(line["uid"].asInt(), 0);
  for (const char* folder : {"temp/AppCache/headicon", "temp/AppCache/image", "temp/AppCache/other"})
    EXPECT_TRUE(fs::is_directory(h.home + "/" + folder)) << folder;

  // A second init changes nothing; after shutdown the settings still answer.
  cli->Send("init --port 1");
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  // Code 1 tells a repeated init from a first one, which gives 0. The port read after shutdown is
  // still 18084, so the "--port 1" was not stored.
  EXPECT_EQ(line["code"].asInt(), 1);
  cli->Send("shutdown");
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  EXPECT_EQ(line["code"].asInt(), 0);
  cli->Send("status");
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  EXPECT_FALSE(line["adaptor"].asBool());
  cli->Send("config get IP_DISTRIBUTOR_SERVICEPORT");
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  EXPECT_EQ(line["value"].asString(), "18084");

  // Taken before quit is sent, so the last check bounds the result and the exit together;
  // WaitExit's own limit starts only after the result was read.
  const int64_t start = NowMs();
  cli->Send("quit");
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(Scaled(2000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_LT(NowMs() - start, Scaled(2000));
}

TEST(FacadeCli, CommandsRunBesideAWaitWhichQuitEnds) {
  FacadeHome h;
  auto cli = h.Start();
  ASSERT_TRUE(cli->started());
  cli->Send("init");
  Json::Value line;
  ASSERT_TRUE(ResultOf(*cli, 1, &line));
  ASSERT_EQ(line["code"].asInt(), 0);
  cli->Send("wait slot 1 --timeout 120");  // 2: nothing changes the connection here
  cli->Send("status");                     // 3: answers at once
  const int64_t asked = NowMs();
  ASSERT_TRUE(ResultOf(*cli, 3, &line));
  // Far below the 120 seconds of the pending wait, so a status queued behind it would fail here.
  EXPECT_LT(NowMs() - asked, Scaled(5000));
  EXPECT_TRUE(line["adaptor"].asBool());
  cli->Send("jobs");
  ASSERT_TRUE(ResultOf(*cli, 4, &line));
  // Just the wait is listed: neither the ended status nor the jobs command itself counts as
  // running.
  ASSERT_EQ(line["jobs"].size(), 1u) << line.toStyledString();
  EXPECT_EQ(line["jobs"][0]["id"].asInt(), 2);
  EXPECT_EQ(line["jobs"][0]["command"].asString(), "wait slot");

  // Waits for command results: an ended command's line is there at once,
  // one that never comes times out; bad words are refused.
  struct Case {
    const char* command;
    int code;
  };
  // Code 0 is a wait that was met, -1 one that timed out and -995 a refused command. The eight
  // cases take ids 5 to 12, so quit is 13.
  const Case cases[] = {{"wait job 3 --timeout 5", 0},  {"wait job 99 --timeout 0", -1},
                        {"wait slot 10", -995},         {"wait slot x", -995},
                        {"wait manager", -995},         {"wait job 1 --timeout -1", -995},
                        {"wait", -995},                 {"init --log 2", -995}};
  int id = 4;
  for (const Case& c : cases) {
    cli->Send(c.command);
    ASSERT_TRUE(ResultOf(*cli, ++id, &line)) << c.command;
    EXPECT_EQ(line["code"].asInt(), c.code) << c.command << ": " << line.toStyledString();
  }
  const int64_t start = NowMs();
  cli->Send("quit");
  // The cancelled wait has to report before quit does. Were quit's line first, this search would
  // discard it and the next one would fail.
  ASSERT_TRUE(ResultOf(*cli, 2, &line));
  // -997 marks a wait that was cut short, as distinct from the -1 of a timeout.
  EXPECT_EQ(line["code"].asInt(), -997);
  ASSERT_TRUE(ResultOf(*cli, ++id, &line));
  EXPECT_EQ(line["command"].asString(), "quit");
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(Scaled(2000), &code));
  EXPECT_EQ(code, 0);
  EXPECT_LT(NowMs() - start, Scaled(2000));
  // Every line a command printed names it.
  const std::string transcript = cli->Transcript();
  size_t begin = 0;
  while (begin < transcript.size()) {
    const size_t end = transcript.find('\n', begin);
    // For a last line without a newline, end is npos and the length is huge; substr cuts it to
    // what remains.
    const std::string one = transcript.substr(begin, end - begin);
    if (one.find("\"event\":\"result\"") != std::string::npos || one.find("\"event\":\"call\"") != std::string::npos) {
      EXPECT_NE(one.find("\"id\":"), std::string::npos) << one;
    }
    // Adding 1 to npos would wrap to 0 and start the scan again, so that case jumps to the end.
    begin = end == std::string::npos ? transcript.size() : end + 1;
  }
}

TEST(FacadeCli, TheInputsEndWaitsForRunningCommandsThenQuits) {
  FacadeHome h;
  auto cli = h.Start();
  ASSERT_TRUE(cli->started());
  cli->Send("wait slot 5 --timeout 1");
  // Closed while the one-second wait is most likely still pending; unlike quit, this must let it
  // finish.
  cli->CloseInput();
  Json::Value line;
  ASSERT_TRUE(ResultOf(*cli, 1, &line));
  EXPECT_EQ(line["code"].asInt(), -1);  // it timed out rather than being cut short
  int code = -1;
  ASSERT_TRUE(cli->WaitExit(Scaled(5000), &code));
  EXPECT_EQ(code, 0);
}

TEST(FacadeCli, SessionReferencesName) {
  struct Case {
    const char* text;
    bool ok;
    int64_t id;
    int type;
  };
  // "@" gives type 1, a bare number type 2, and in "3_77" the part before the underscore is the
  // type and the rest the id. The 19-digit number is refused although it would fit in an int64_t.
  const Case cases[] = {{"@1001", true, 1001, 1}, {"42", true, 42, 2},      {"3_77", true, 77, 3},
                        {"@", false, 0, 0},       {"x", false, 0, 0},       {"-5", false, 0, 0},
                        {"3_", false, 0, 0},      {"_7", false, 0, 0},      {"1234567890123456789", false, 0, 0}};
  for (const Case& c : cases) {
    int64_t id = 0;
    int type = 0;
    EXPECT_EQ(cli::ParseSessionRef(c.text, &id, &type), c.ok) << c.text;
    // After a refusal the outputs are not looked at, so the parser may leave anything in them.
    if (!c.ok) continue;
    EXPECT_EQ(id, c.id) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
  }
}

}  // namespace
