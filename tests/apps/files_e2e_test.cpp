// File messages end to end: two orvane-cli processes (A 1001 and B 1002) on
// the chat-server fixture and the object-store fixture. A sends a file with
// `file send`, B fetches it with `file get`; cancels, refusals and a single
// download of a voice clip.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "cli_commands.h"
#include "cli_lines.h"
#include "client_session.h"
#include "oss_fixture.h"
#include "oss_test_support.h"
#include "store/database_util.h"
#include "store/file_transfer_manager.h"
#include "store_test_support.h"

namespace {

using testing_support::CliProcess;
using testing_support::OfType;
using testing_support::ClientSession;
using testing_support::ScaledMs;

// These tests run uploads and downloads between two command-line clients and compare what each
// client reports with what the object store was asked for and what lies on disk. SetUp gives the
// chat server two accounts and a storage token, and gives both homes the settings they read at
// their start. Command and Next share lines_, which keeps notifications that arrive before they
// are asked for. UntilFinish then collects a transfer's progress up to its closing 50005. Faults
// armed in the store hold a transfer at a known block, so that it can be cancelled, killed or
// resumed there.
constexpr char kAccountB[] = "13800000002";
constexpr char kPasswordB[] = "other-password";
constexpr int kUidA = testing_support::kUid;
constexpr int kUidB = 1002;
// The object store's credentials (the fixture's test credential).
constexpr char kTokenSecret[] = "test-secret";
// The last test searches the logs and the output for this value and the one above, so neither may
// be a text that the clients write for other reasons.
constexpr char kSecurityToken[] = "test-token";

// Settings are stored per home and take effect at a client's next start. A test that changes one
// must do so before it starts the client on that home.
class FilesEndToEnd : public ::testing::Test {
 protected:
  FilesEndToEnd()
      : s_(std::map<std::string, std::string>{{"CLIENT_REQUEST_TIMEOUT_MS", "2000"},
                                              {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "50"}}) {}
  // The order matters: accounts and token first, then B's database, then the first runs of both
  // clients, which need an existing home. A failed assertion keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    Json::Value accounts;
    accounts["op"] = "accounts";
    Json::Value& a = accounts["accounts"][testing_support::kAccount];
    a["digest"] = s_.Digest();
    a["uid"] = kUidA;
    a["name"] = "Demo User";
    Json::Value& b = accounts["accounts"][kAccountB];
    // The server compares digests, so this one has to be made with the salt that the client uses
    // when it signs in.
    b["digest"] = cli::MakePasswordDigest(cli::kDefaultPasswordSalt, kPasswordB);
    b["uid"] = kUidB;
    b["name"] = "Colleague";
    ASSERT_EQ(s_.server().Control(accounts)["event"].asString(), "ok");
    Json::Value load;
    load["op"] = "chat.load";
    // An explicit empty array, since a default Json::Value would be written as null.
    load["data"]["sessions"] = Json::Value(Json::arrayValue);
    Json::Value& token = load["data"]["token"];
    token["accessKeyId"] = "test-id";
    token["accessKeySecret"] = kTokenSecret;
    token["securityToken"] = kSecurityToken;
    token["expire_seconds"] = "3600";
    ASSERT_EQ(s_.server().Control(load)["event"].asString(), "ok");
    home_b_ = s_.home() + "/b";
    std::filesystem::create_directories(home_b_);
    // B's settings are written straight into its common database before any client has opened it.
    // A's come from the session object.
    util::DatabaseUtil store;
    store.SetBaseFolder(home_b_);
    ASSERT_TRUE(store.OpenCommonDatabase());
    // The service name and port lead B to the fixture's server list. The pause and the request
    // time-out are the same as A's.
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1"},
             {"IP_DISTRIBUTOR_SERVICEPORT", std::to_string(s_.server().Port("serverlist"))},
             {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "50"},
             {"CLIENT_REQUEST_TIMEOUT_MS", "2000"},
             {"ENABLE_LOGGING", "1"},
             {"ENABLE_WINDOWS_CRASH_EVENT", "0"}}) {
      ASSERT_TRUE(store.InsertConfiguration(key, value));
    }
    // The object store's settings: set in a first run, read at the next start.
    for (const std::string& home : {s_.home(), home_b_}) {
      // The object store's address is known only once the fixture runs, so it is set through a
      // short-lived client in each home. The process is gone at the end of each round, before
      // StartA or StartB opens the same home.
      CliProcess cli(ORV_CLI_BIN, {"--home", home});
      for (const auto& [key, value] : std::map<std::string, std::string>{
               {"OSS_ENDPOINT", oss_.endpoint()}, {"OSS_CA_FILE", oss_.ca_file()}, {"OSS_PATH_STYLE", "1"}}) {
        ASSERT_EQ(Command(cli, "config set " + key + " " + value, "config set")["code"].asInt(), 0)
            << cli.Transcript();
      }
      Command(cli, "quit", "quit");
    }
    work_ = s_.home() + "/work";
    std::filesystem::create_directories(work_);
  }

  std::unique_ptr<CliProcess> StartA() {
    auto cli = s_.StartCli();
    EXPECT_TRUE(s_.SignIn(*cli, nullptr, "")) << cli->Transcript();
    return cli;
  }
  // Returns only after the login was answered, so a test can count on B being online when A sends.
  std::unique_ptr<CliProcess> StartB() {
    const std::string password = kPasswordB;
    auto cli = std::make_unique<CliProcess>(ORV_CLI_BIN, std::vector<std::string>{"--home", home_b_}, &password);
    cli->Send(std::string("login ") + kAccountB + " --password-fd 3");
    Json::Value v;
    EXPECT_TRUE(cli->ReadUntil(v, "result", "login", ScaledMs(15000))) << cli->Transcript();
    EXPECT_EQ(v["code"].asInt(), 0) << cli->Transcript();
    return cli;
  }
  // Returns the result line of this verb. Other lines that come first are kept for Next, so a
  // notification that overtakes the answer is not lost.
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    return lines_.Command(cli, line, verb);
  }
  Json::Value Next(CliProcess& cli, const testing_support::LinePredicate& pred) { return lines_.Next(cli, pred); }
  // Every kept or further line of `type` until the first 50005 (included).
  std::vector<Json::Value> UntilFinish(CliProcess& cli, int type) {
    // Stops at a 50005 of whatever transfer, so a test must not have two of them ending at once on
    // one client. On a time-out the list has no 50005 at its end, which is why callers look at the
    // type or code of the last entry.
    std::vector<Json::Value> out;
    for (;;) {
      const Json::Value v = Next(cli, [&](const Json::Value& x) {
        return x["event"].asString() == "notification" && (x["type"].asInt() == type || x["type"].asInt() == 50005);
      });
      if (v.isNull()) return out;
      out.push_back(v);
      if (v["type"].asInt() == 50005) return out;
    }
  }
  // The order of the record is kept, which lets tests compare whole sequences of parts or ranges.
  // It reaches back to the last ClearRequests.
  std::vector<Json::Value> StoreRequests(const std::string& op) {
    std::vector<Json::Value> out;
    for (const auto& r : oss_.Requests())
      if (r["op"].asString() == op) out.push_back(r);
    return out;
  }
  static std::string CacheFolder(const std::string& home, int uid) {
    return home + "/" + std::to_string(uid) + "/filecache";
  }
  // A .cfg file is the stored state of an unfinished transfer. With the error code a missing
  // folder gives an empty walk and thus false, not an exception.
  static bool HasCfg(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
      if (e.path().extension() == ".cfg") return true;
    return false;
  }

  // The messages table of the user's database under `home`, through the sqlite3 tool.
  static std::string Sql(const std::string& home, int uid, const std::string& sql) {
    const std::string db = home + "/" + std::to_string(uid) + "/database/" + std::to_string(uid) + ".db";
    return store_test::Sqlite(db, "PRAGMA busy_timeout = 5000; " + sql);
  }
  // With B's session of A open, A sends `path` as `url` to its end (a 50005
  // of 0); B's key "ID:SEQ" of the pushed message, empty when a step failed.
  std::string SendToOpenB(CliProcess& a, CliProcess& b, const std::string& path, const std::string& url) {
    // Each step needs the one before: the text makes the session appear at B, opening it makes B
    // receive whole messages, and only then is the file sent. The first failed step ends the
    // chain.
    if (Command(a, "send @1002 hi", "send")["code"].asInt() != 0 || Next(b, OfType(11005)).isNull() ||
        Command(b, "open @1001", "open")["code"].asInt() != 0 ||
        Command(a, "file send @1002 " + path + " --url " + url, "file send")["code"].asInt() != 0)
      return "";
    const std::vector<Json::Value> sent = UntilFinish(a, 50000);
    if (sent.empty() || sent.back()["type"].asInt() != 50005 || sent.back()["code"].asInt() != 0) return "";
    // Matching on the URL passes over other messages. The two numbers joined below are the key
    // that `file get` expects.
    const Json::Value pushed = Next(b, [&](const Json::Value& v) {
      return v["type"].asInt() == 1101 && v["message"]["msg_type"].asInt() == 5 &&
             v["message"]["contents"][0]["file_url"].asString() == url;
    });
    if (pushed.isNull()) return "";
    return std::to_string(pushed["message"]["msg_id"].asInt()) + ":" +
           std::to_string(pushed["message"]["msg_unsent_seq"].asInt());
  }
  // Every log file of the home, concatenated.
  static std::string Logs(const std::string& home) {
    // Walks the folder to any depth, and yields an empty text when the home has no log folder.
    std::string logs;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home + "/log", ec))
      if (e.is_regular_file()) logs += orvtest::ReadFile(e.path().string());
    return logs;
  }
  // Polls `pred` until it holds or `timeout_ms` has passed.
  static bool Eventually(const std::function<bool()>& pred, int timeout_ms) {
    // The condition is tested before the clock, so it runs at least once and once more after the
    // last sleep. The time is used as given; callers scale it themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The retry pause of the home's next start.
  void SetPause(const std::string& home, const std::string& ms) {
    // Uses a process of its own without signing in. Call it only while no client runs on this
    // home.
    CliProcess cli(ORV_CLI_BIN, {"--home", home});
    ASSERT_EQ(Command(cli, "config set CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS " + ms, "config set")["code"].asInt(), 0);
    Command(cli, "quit", "quit");
  }

  ClientSession s_;
  orvtest::OssFixture oss_;
  std::string home_b_;
  std::string work_;
  // Keeps lines apart for each process. A test that replaces a client calls Forget first, so that
  // the new one does not inherit old lines.
  testing_support::CliLines lines_;
};

TEST_F(FilesEndToEnd, AFileSentInPartsIsFetchedInRangesIdentically) {
  // 450,000 bytes make two full blocks of 200,000 and a rest of 50,000, so both the full and the
  // short block are covered.
  const std::string bytes = orvtest::RandomBytes(450000, 7);
  orvtest::WriteFile(work_ + "/report.pdf", bytes);
  auto a = StartA();
  auto b = StartB();
  ASSERT_EQ(Command(*a, "send @1002 hi", "send")["code"].asInt(), 0);
  const Json::Value first = Next(*b, OfType(11005));
  ASSERT_FALSE(first.isNull()) << b->Transcript();
  // The session id given by the server is needed below, because it begins the object's key in the
  // store.
  const int sid = first["sessions"][0]["session_id"].asInt();
  ASSERT_EQ(Command(*b, "open @1001", "open")["code"].asInt(), 0) << b->Transcript();

  const Json::Value sent = Command(*a, "file send @1002 " + work_ + "/report.pdf", "file send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string url = sent["url"].asString();
  // Without --url the client makes up a name: 36 characters, the length of a UUID, and the 4 of
  // ".pdf".
  ASSERT_EQ(url.size(), 36u + 4u) << url;
  EXPECT_EQ(url.substr(36), ".pdf");
  const std::vector<Json::Value> progress = UntilFinish(*a, 50000);
  ASSERT_FALSE(progress.empty());
  const Json::Value& finish = progress.back();
  ASSERT_EQ(finish["type"].asInt(), 50005) << a->Transcript();
  EXPECT_EQ(finish["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(finish["direction"].asInt(), 0);
  EXPECT_EQ(finish["url"].asString(), url);
  std::vector<std::pair<long long, int>> reports;
  // The last entry is the 50005, so the loop stops before it.
  for (size_t i = 0; i + 1 < progress.size(); ++i)
    reports.emplace_back(progress[i]["done"].asInt64(), progress[i]["first"].asInt());
  // An opening report of 0 bytes marked as first, then the running total after each part: 200,000,
  // 400,000 and 450,000.
  const std::vector<std::pair<long long, int>> expected = {{0, 1}, {200000, 0}, {400000, 0}, {450000, 0}};
  EXPECT_EQ(reports, expected);
  // An object's key is the session id, the sender's id and the URL, joined by slashes.
  const std::string key = std::to_string(sid) + "/" + std::to_string(kUidA) + "/" + url;
  std::vector<long long> parts;
  for (const auto& r : StoreRequests("part"))
    if (r["key"].asString() == key) parts.push_back(r["bodyLength"].asInt64());
  EXPECT_EQ(parts, (std::vector<long long>{200000, 200000, 50000})) << oss_.Requests().size();
  EXPECT_EQ(StoreRequests("complete").size(), 1u);
  // The state file exists only while something is left to resume; success must remove it.
  EXPECT_FALSE(HasCfg(CacheFolder(s_.home(), kUidA)));
  std::string object;
  ASSERT_TRUE(oss_.ObjectBytes(StoreRequests("complete")[0]["bucket"].asString(), key, &object));
  EXPECT_TRUE(object == bytes);
  // The sent message: type 5, sent, with its local path in the history.
  const Json::Value final1 = Next(*a, [](const Json::Value& v) {
    return v["type"].asInt() == 1101 && v["message"]["msg_type"].asInt() == 5 &&
           v["message"]["sending_status"].asInt() == 3;
  });
  ASSERT_FALSE(final1.isNull()) << a->Transcript();
  const Json::Value history = Command(*a, "history @1002 --db-only", "history");
  ASSERT_GE(history["messages"].size(), 1u);
  // The newest message comes first, so index 0 is the file and not the earlier text.
  EXPECT_EQ(history["messages"][0]["contents"][0]["local_path"].asString(), work_ + "/report.pdf");

  // B: the pushed file message, fetched in three ranges into out.pdf.
  const Json::Value pushed = Next(*b, [](const Json::Value& v) {
    return v["type"].asInt() == 1101 && v["message"]["msg_type"].asInt() == 5;
  });
  ASSERT_FALSE(pushed.isNull()) << b->Transcript();
  EXPECT_EQ(pushed["message"]["contents"][0]["file_url"].asString(), url);
  EXPECT_EQ(pushed["message"]["contents"][0]["file_size"].asInt64(), 450000);
  const std::string msg_key =
      std::to_string(pushed["message"]["msg_id"].asInt()) + ":" + std::to_string(pushed["message"]["msg_unsent_seq"].asInt());
  // Clears the record of the upload, so that what follows holds only B's requests.
  oss_.ClearRequests();
  const std::string out = work_ + "/out.pdf";
  const Json::Value got = Command(*b, "file get @1001 " + msg_key + " " + url + " " + out + " 450000", "file get");
  ASSERT_EQ(got["code"].asInt(), 0) << b->Transcript();
  // The URL is busy while it is fetched.
  const std::vector<Json::Value> fetched = UntilFinish(*b, 50000);
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.back()["type"].asInt(), 50005) << b->Transcript();
  EXPECT_EQ(fetched.back()["code"].asInt(), 0) << b->Transcript();
  EXPECT_EQ(fetched.back()["direction"].asInt(), 1);
  EXPECT_TRUE(orvtest::ReadFile(out) == bytes);
  std::vector<std::string> ranges;
  for (const auto& r : StoreRequests("get"))
    if (r["key"].asString() == key) ranges.push_back(r["range"].asString());
  // Both ends of an HTTP range are inclusive: 400000-449999 is the last 50,000 bytes.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-199999", "bytes=200000-399999", "bytes=400000-449999"}));
  // Status 6 marks the message as received on B's side, the counterpart of status 3 at the sender.
  const Json::Value received = Next(*b, [](const Json::Value& v) {
    return v["type"].asInt() == 1101 && v["message"]["sending_status"].asInt() == 6;
  });
  EXPECT_FALSE(received.isNull()) << b->Transcript();
  // Ended transfers: nothing to cancel; a second fetch of the URL is refused while none runs? it is free again.
  EXPECT_EQ(Command(*a, "file cancel " + url, "file cancel")["code"].asInt(), -108);
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(FilesEndToEnd, AFailedPartKeepsTheStateAndTheResendSendsOnlyWhatIsMissing) {
  orvtest::WriteFile(work_ + "/big.bin", orvtest::RandomBytes(450000, 9));
  auto a = StartA();
  // Three refusals of one part use up its tries, and the send ends with -993. The other tests
  // refuse a part at most twice.
  ASSERT_TRUE(oss_.Command("fault 5xx 3 part=2"));
  const Json::Value sent = Command(*a, "file send @1002 " + work_ + "/big.bin --url big-1.bin", "file send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::vector<Json::Value> ended = UntilFinish(*a, 50000);
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back()["code"].asInt(), -993) << a->Transcript();
  EXPECT_TRUE(HasCfg(CacheFolder(s_.home(), kUidA)));
  // The closing line names the message's key. Without it the second send could not say which
  // message it repeats.
  const std::string first_key = ended.back()["key"].asString();
  // Counted before the record is cleared; the check that there was only one upload comes at the
  // end.
  const size_t uploads = StoreRequests("initiate").size();
  oss_.ClearRequests();
  const Json::Value again =
      Command(*a, "file send @1002 " + work_ + "/big.bin --url big-1.bin --resend " + first_key, "file send");
  ASSERT_EQ(again["code"].asInt(), 0) << a->Transcript();
  const std::vector<Json::Value> second = UntilFinish(*a, 50000);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back()["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(uploads, 1u);
  EXPECT_TRUE(StoreRequests("initiate").empty()) << "the stored upload is resumed";
  std::vector<int> parts;
  for (const auto& r : StoreRequests("part")) parts.push_back(r["partNumber"].asInt());
  // Part 1 was accepted in the first run and recorded in the state file, so only 2 and 3 go out
  // again.
  EXPECT_EQ(parts, (std::vector<int>{2, 3}));
  EXPECT_FALSE(HasCfg(CacheFolder(s_.home(), kUidA)));
  Command(*a, "quit", "quit");
}

TEST_F(FilesEndToEnd, RefusalsAndCancels) {
  orvtest::WriteFile(work_ + "/large.bin", orvtest::RandomBytes(3000000, 5));
  orvtest::WriteFile(work_ + "/empty.bin", "");
  // Set before the start because a running client would not read it. The long pause gives the
  // cancel below its opening.
  SetPause(s_.home(), "1500");
  auto a = StartA();
  struct Case {
    std::string line;
    int code;
  };
  // -995 answers a URL with path separators and the key 0:0, -101 an empty file and -108 a URL
  // with no transfer. The key 5:1 is well formed, but this fresh account has no such message,
  // hence -994.
  const std::vector<Case> cases = {
      {"file send @1002 " + work_ + "/large.bin --url ../x", -995},
      {"file send @1002 " + work_ + "/large.bin --url a/b", -995},
      {"file send @1002 " + work_ + "/empty.bin", -101},
      {"file cancel no-such-url", -108},
      {"file get @1002 0:0 u " + work_ + "/o 10", -995},
      {"file get @1002 5:1 u " + work_ + "/o 10", -994},
  };
  for (const Case& c : cases) {
    // Command finds its answer by the verb, so the verb is cut from the line: "file send" has 9
    // characters and "file get" has 8.
    const std::string verb = c.line.compare(0, 9, "file send") == 0   ? "file send"
                             : c.line.compare(0, 8, "file get") == 0 ? "file get"
                                                                     : "file cancel";
    const Json::Value r = Command(*a, c.line, verb);
    EXPECT_EQ(r["code"].asInt(), c.code) << c.line << "\n" << a->Transcript();
  }
  // None of the cases may reach the store; each is refused on the client.
  EXPECT_TRUE(oss_.Requests().empty());

  // Part 2 is refused twice, a pause apart: the cancel lands between blocks,
  // one 50005 of -107 and no progress after it.
  ASSERT_TRUE(oss_.Command("fault 5xx 2 part=2"));
  const Json::Value sent = Command(*a, "file send @1002 " + work_ + "/large.bin --url large-1.bin", "file send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  // The first progress line proves that the transfer is running, which the next two commands
  // depend on.
  ASSERT_FALSE(Next(*a, OfType(50000)).isNull()) << a->Transcript();
  // -106 means that the URL is busy: a second send under the same name is turned away and the
  // first goes on.
  EXPECT_EQ(Command(*a, "file send @1002 " + work_ + "/large.bin --url large-1.bin", "file send")["code"].asInt(),
            -106);
  EXPECT_EQ(Command(*a, "file cancel large-1.bin", "file cancel")["code"].asInt(), 0) << a->Transcript();
  const std::vector<Json::Value> ended = UntilFinish(*a, 50000);
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back()["code"].asInt(), -107);
  EXPECT_EQ(ended.back()["direction"].asInt(), 0);
  // The job's own end only tidies: no second 50005, no progress after the cancel.
  Command(*a, "status", "status");
  // The sleep lasts as long as the retry pause, so the job wakes, notices the cancel and ends. The
  // `status` after it makes lines_ read what was written meanwhile, so that Kept can show a stray
  // line.
  std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(1500)));
  Command(*a, "status", "status");
  for (const auto& v : lines_.Kept(*a)) {
    EXPECT_NE(v["type"].asInt(), 50005) << v.toStyledString();
    EXPECT_NE(v["type"].asInt(), 50000) << v.toStyledString();
  }
  // -108 shows that the URL was given up once the cancelled job had ended.
  EXPECT_EQ(Command(*a, "file cancel large-1.bin", "file cancel")["code"].asInt(), -108);
  Command(*a, "quit", "quit");
}

TEST_F(FilesEndToEnd, AVoiceClipOnAFreshAccountLandsInTheNewAudioFolder) {
  const std::string clip = orvtest::RandomBytes(3000, 4);
  orvtest::WriteFile(work_ + "/clip.amr", clip);
  auto a = StartA();
  // A fresh account has no session yet. Sending a text creates one, and its id is read from the
  // sent message.
  ASSERT_EQ(Command(*a, "send @1002 hi", "send")["code"].asInt(), 0);
  const Json::Value final1 = Next(*a, [](const Json::Value& v) {
    return v["type"].asInt() == 1101 && v["message"]["sending_status"].asInt() == 3;
  });
  ASSERT_FALSE(final1.isNull()) << a->Transcript();
  const int sid = final1["message"]["session_id"].asInt();
  const std::string audio = s_.home() + "/" + std::to_string(kUidA) + "/audio";
  std::error_code ec;
  // With the folder gone, the download itself has to create it.
  std::filesystem::remove_all(audio, ec);
  // Places the clip in the store under user 1002, as if that user had sent it, so no second client
  // is needed.
  ASSERT_TRUE(oss_.Command("seed orv-session " + std::to_string(sid) + "/1002/clip.amr " + work_ + "/clip.amr"));
  const Json::Value started = Command(*a, "download 2 " + std::to_string(sid) + " 1002 clip.amr", "download");
  ASSERT_EQ(started["code"].asInt(), 0) << a->Transcript();
  // The command only starts a job. Its outcome comes in a separate job line with this number.
  const int job = started["job"].asInt();
  const Json::Value waited = Command(*a, "wait job " + std::to_string(job), "wait job");
  EXPECT_EQ(waited["code"].asInt(), 0) << a->Transcript();
  const Json::Value done = Next(*a, [&](const Json::Value& v) {
    return v["event"].asString() == "job" && v["job"].asInt() == job;
  });
  ASSERT_FALSE(done.isNull()) << a->Transcript();
  EXPECT_EQ(done["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(done["command"].asString(), "download");
  EXPECT_EQ(done["path"].asString(), audio + "/clip.amr");
  EXPECT_TRUE(orvtest::ReadFile(audio + "/clip.amr") == clip);
  // Refused names and types ask the store nothing.
  oss_.ClearRequests();
  // The last element is wrapped in std::string because all elements of the list must have the same
  // type for the loop; a bare literal would not compile.
  for (const std::string& line : {"download 2 " + std::to_string(sid) + " 1002 ../clip.amr",
                                  "download 3 " + std::to_string(sid) + " 1002 clip.amr",
                                  "download 7 " + std::to_string(sid) + " 1002 bucket/dir/..",
                                  std::string("download 5 - 1002 clip.amr")}) {
    const Json::Value r = Command(*a, line, "download");
    // Even a refused download starts a job and answers 0. The refusal shows as -993 in the job's
    // closing line.
    ASSERT_EQ(r["code"].asInt(), 0) << line;
    const int n = r["job"].asInt();
    const Json::Value end = Next(*a, [&](const Json::Value& v) {
      return v["event"].asString() == "job" && v["job"].asInt() == n;
    });
    EXPECT_EQ(end["code"].asInt(), -993) << line << "\n" << a->Transcript();
  }
  EXPECT_TRUE(oss_.Requests().empty());
  EXPECT_EQ(Command(*a, "jobs", "jobs")["jobs"].size(), 0u);
  Command(*a, "quit", "quit");
}

// The end of a transfer whose message cannot be stored still reaches the UI,
// at the end of a send and in a cancel; a fetch whose message cannot be
// stored leaves its URL free for the retry.
TEST_F(FilesEndToEnd, StoreFailuresStillEndTheTransferAndLeaveTheUrlFree) {
  // 250,000 bytes are two parts, so refusing part 2 stops an upload that has already reported
  // progress.
  orvtest::WriteFile(work_ + "/a.bin", orvtest::RandomBytes(250000, 11));
  SetPause(s_.home(), "1500");
  auto a = StartA();
  auto b = StartB();
  ASSERT_EQ(Command(*a, "send @1002 hi", "send")["code"].asInt(), 0);
  ASSERT_FALSE(Next(*b, OfType(11005)).isNull()) << b->Transcript();
  // Blocks updates that would set a file message to status 2, 3 or 4, while inserts and other
  // messages pass. So the client can create the message but not record its end, or on B the start
  // of receiving.
  const std::string refuse = "CREATE TRIGGER refuse BEFORE UPDATE ON message WHEN NEW.msg_type = 5 AND "
                             "NEW.sending_status IN (2, 3, 4) BEGIN SELECT RAISE(ABORT, 'refused'); END;";
  // The trigger becomes part of the database, so the running client meets it on its own connection
  // too.
  Sql(s_.home(), kUidA, refuse);
  // The end of a send.
  ASSERT_EQ(Command(*a, "file send @1002 " + work_ + "/a.bin --url a-1.bin", "file send")["code"].asInt(), 0);
  const std::vector<Json::Value> sent = UntilFinish(*a, 50000);
  ASSERT_FALSE(sent.empty());
  // The bytes arrived in the store, so the transfer is reported with 0 although the message could
  // not be updated.
  EXPECT_EQ(sent.back()["code"].asInt(), 0) << a->Transcript();
  // A cancel: part 2 refused twice keeps the upload between blocks.
  ASSERT_TRUE(oss_.Command("fault 5xx 2 part=2"));
  ASSERT_EQ(Command(*a, "file send @1002 " + work_ + "/a.bin --url a-2.bin", "file send")["code"].asInt(), 0);
  ASSERT_FALSE(Next(*a, OfType(50000)).isNull()) << a->Transcript();
  ASSERT_EQ(Command(*a, "file cancel a-2.bin", "file cancel")["code"].asInt(), 0);
  const std::vector<Json::Value> cancelled = UntilFinish(*a, 50000);
  ASSERT_FALSE(cancelled.empty());
  EXPECT_EQ(cancelled.back()["code"].asInt(), -107) << a->Transcript();
  // Both ends logged their ERROR naming the message.
  const std::string logs = Logs(s_.home());
  size_t errors = 0;
  // Counts the occurrences by searching on from one character past the last hit. There must be at
  // least two, for the send and for the cancel.
  for (size_t at = logs.find("could not be stored"); at != std::string::npos; at = logs.find("could not be stored", at + 1))
    ++errors;
  EXPECT_GE(errors, 2u);
  Sql(s_.home(), kUidA, "DROP TRIGGER refuse;");

  // B: the fetch's message is refused (receiving, 4): -994, then the retry runs.
  const Json::Value pushed = Next(*b, [](const Json::Value& v) {
    return v["type"].asInt() == 11005 && v["sessions"][0]["summary"].asString() != "hi";
  });
  (void)pushed;
  const std::string rows = Sql(home_b_, kUidB, "SELECT msg_id, unsent_msg_seq FROM message WHERE msg_type = 5 LIMIT 1;");
  const std::string row = rows.substr(rows.find('\n') + 1);
  ASSERT_NE(row.find('|'), std::string::npos) << rows;
  // Turns the column separator into a colon. For "7|3" the bar is at 1 and the line break at 3, so
  // the second number has 3 - 1 - 1 = 1 character and the key is "7:3".
  const std::string key = row.substr(0, row.find('|')) + ":" + row.substr(row.find('|') + 1, row.find('\n') - row.find('|') - 1);
  Sql(home_b_, kUidB, refuse);
  const std::string get = "file get @1001 " + key + " a-1.bin " + work_ + "/b.bin 250000";
  EXPECT_EQ(Command(*b, get, "file get")["code"].asInt(), -994) << b->Transcript();
  Sql(home_b_, kUidB, "DROP TRIGGER refuse;");
  // The very same command is repeated. Had the failed try kept the URL, the answer would be the
  // busy code -106.
  EXPECT_EQ(Command(*b, get, "file get")["code"].asInt(), 0) << b->Transcript();
  const std::vector<Json::Value> fetched = UntilFinish(*b, 50000);
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.back()["code"].asInt(), 0) << b->Transcript();
  EXPECT_TRUE(orvtest::ReadFile(work_ + "/b.bin") == orvtest::ReadFile(work_ + "/a.bin"));
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

// A client that ends in the middle of an upload (quit, or killed) keeps its
// state file; started again, the resend finishes the same upload. The quit
// lands in a ten-minute pause after a refused part: the pause ends with the
// stop, so the client is gone long before the pause would have run out.
TEST_F(FilesEndToEnd, AnUploadInterruptedByQuitOrAKillResumesFromItsStateFile) {
  const std::string bytes = orvtest::RandomBytes(600001, 13);
  orvtest::WriteFile(work_ + "/c.bin", bytes);
  // Signal number 0 stands for an orderly quit. The number also goes into the URL, so each round
  // has an upload of its own.
  for (const int how : {0, SIGKILL}) {
    SCOPED_TRACE(how == 0 ? "quit" : "SIGKILL");
    const std::string url = "c-" + std::to_string(how) + ".bin";
    oss_.ClearRequests();
    SetPause(s_.home(), "600000");
    std::string first_key;
    {
      auto a = StartA();
      ASSERT_TRUE(oss_.Command("fault 5xx 1 part=2"));
      ASSERT_EQ(Command(*a, "file send @1002 " + work_ + "/c.bin --url " + url, "file send")["code"].asInt(), 0);
      // A progress line not marked as first comes only after a part was accepted, so part 1 is
      // done before the client is stopped. The key for the resend is read here, as no closing line
      // will come.
      const Json::Value progress = Next(*a, [](const Json::Value& v) {
        return v["type"].asInt() == 50000 && v["first"].asInt() == 0;
      });
      ASSERT_FALSE(progress.isNull()) << a->Transcript();
      first_key = progress["key"].asString();
      // Part 2 refused: the job is in its pause.
      ASSERT_TRUE(Eventually([&] {
        for (const auto& r : StoreRequests("part"))
          if (r["fault"].asString() == "5xx") return true;
        return false;
      }, ScaledMs(20000)));
      int code = 0;
      if (how == 0) {
        const auto started = std::chrono::steady_clock::now();
        Command(*a, "quit", "quit");
        EXPECT_TRUE(a->WaitExit(ScaledMs(15000), &code));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(ScaledMs(15000)));
        // The quit must not report an end: the upload is only suspended and goes on at the next
        // start.
        EXPECT_EQ(a->Transcript().find("\"type\":50005"), std::string::npos) << a->Transcript();
      } else {
        // SIGKILL cannot be caught, so the client has no chance to save anything. What the resume
        // needs must already be on disk.
        a->Signal(SIGKILL);
        EXPECT_TRUE(a->WaitExit(ScaledMs(10000), &code));
      }
      // The process object ends with this block, and its kept lines must not be taken for those of
      // the next client.
      lines_.Forget(*a);
    }
    // Back to a short pause for the second run, and only now, when no client holds the home.
    SetPause(s_.home(), "50");
    EXPECT_TRUE(HasCfg(CacheFolder(s_.home(), kUidA)));
    // Taken before the record is cleared: one upload was opened in the first run, and the resend
    // must open none.
    const size_t initiated = StoreRequests("initiate").size();
    oss_.ClearRequests();
    auto a = StartA();
    const Json::Value again =
        Command(*a, "file send @1002 " + work_ + "/c.bin --url " + url + " --resend " + first_key, "file send");
    ASSERT_EQ(again["code"].asInt(), 0) << a->Transcript();
    const std::vector<Json::Value> ended = UntilFinish(*a, 50000);
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back()["code"].asInt(), 0) << a->Transcript();
    EXPECT_EQ(initiated, 1u);
    EXPECT_TRUE(StoreRequests("initiate").empty());
    std::vector<int> parts;
    for (const auto& r : StoreRequests("part")) parts.push_back(r["partNumber"].asInt());
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back(), 4) << "600,001 bytes are four parts";
    // 600,001 bytes are three parts of 200,000 and one of a single byte. The resend may begin at
    // any part but the first and must end with the fourth.
    EXPECT_NE(parts.front(), 1) << "the first part is not sent again";
    const auto completes = StoreRequests("complete");
    ASSERT_EQ(completes.size(), 1u);
    std::string object;
    // The parts of the two runs together must give the original bytes, which part numbers alone
    // would not show.
    ASSERT_TRUE(oss_.ObjectBytes(completes[0]["bucket"].asString(), completes[0]["key"].asString(), &object));
    EXPECT_TRUE(object == bytes);
    EXPECT_FALSE(HasCfg(CacheFolder(s_.home(), kUidA)));
    Command(*a, "quit", "quit");
    lines_.Forget(*a);
  }
}

// A download killed in the middle resumes from its state file: started
// again, the fetch asks exactly for the blocks its state file does not hold
// and ends with an identical file. The restarted fetch meets a stalled range:
// the object store's request limits follow the 2 s request time-out (no
// progress for 6 s, not the default 30), and the range's next try completes it.
TEST_F(FilesEndToEnd, ADownloadKilledInTheMiddleResumesFromItsStateFile) {
  constexpr int64_t kSize = 9000000;  // 45 blocks
  const std::string bytes = orvtest::RandomBytes(kSize, 17);
  orvtest::WriteFile(work_ + "/d.bin", bytes);
  auto a = StartA();
  auto b = StartB();
  const std::string key = SendToOpenB(*a, *b, work_ + "/d.bin", "d-1.bin");
  ASSERT_FALSE(key.empty()) << a->Transcript() << b->Transcript();
  const std::string out = work_ + "/d-out.bin";
  const std::string get = "file get @1001 " + key + " d-1.bin " + out + " " + std::to_string(kSize);
  // Looks only at requests since the last clearing, so it can be used again for the second run.
  auto stalled = [&] {
    for (const auto& r : StoreRequests("get"))
      if (r["fault"].asString() == "stall") return true;
    return false;
  };
  // The first missing block of the state file; 0 while it records none.
  auto first_missing = [&] {
    // Reads the state file from disk with a manager of its own, independent of the client. This
    // works both while the client runs and after it was killed.
    util::FileTransferManager reader;
    util::FileTransferInfo info;
    // The explicit int64_t keeps both returns of the lambda at one type, as its return type is
    // deduced.
    if (!reader.LoadTransferState(info, out)) return int64_t{0};
    int64_t i = 0;
    while (i < static_cast<int64_t>(info.blocks.size()) && info.blocks[static_cast<size_t>(i)].status == util::kBlockTransferred)
      ++i;
    return i;
  };
  // Block 44 of 45 stalls; by then the blocks up to the first sync (4 MiB)
  // are recorded.
  oss_.ClearRequests();
  // The range starting at 8,800,000 is the last block: 44 × 200,000, counted from 0.
  ASSERT_TRUE(oss_.Command("fault stall 1 range=8800000"));
  ASSERT_EQ(Command(*b, get, "file get")["code"].asInt(), 0) << b->Transcript();
  // Both conditions are needed. The stall shows that the download cannot finish, and a recorded
  // block gives the resume something to build on.
  ASSERT_TRUE(Eventually([&] { return stalled() && first_missing() > 0; }, ScaledMs(30000))) << b->Transcript();
  b->Signal(SIGKILL);
  int code = 0;
  ASSERT_TRUE(b->WaitExit(ScaledMs(10000), &code));
  lines_.Forget(*b);
  const int64_t resume_at = first_missing();
  // At 0 nothing would be resumed, and from 44 on nothing would be left before the stalled block.
  ASSERT_GT(resume_at, 0);
  ASSERT_LT(resume_at, 44);
  // The target name appears only when the file is complete, so a broken download is never mistaken
  // for a finished one.
  EXPECT_FALSE(std::filesystem::exists(out));

  oss_.ClearRequests();
  // Armed a second time, because the first fault was used up by the killed client.
  ASSERT_TRUE(oss_.Command("fault stall 1 range=8800000"));
  b = StartB();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Command(*b, get, "file get")["code"].asInt(), 0) << b->Transcript();
  const std::vector<Json::Value> fetched = UntilFinish(*b, 50000);
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.back()["type"].asInt(), 50005) << b->Transcript();
  EXPECT_EQ(fetched.back()["code"].asInt(), 0) << b->Transcript();
  // The stalled try is given up after 6 s without progress. With the default of 30 s this 20 s
  // limit could not be met.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(ScaledMs(20000)));
  EXPECT_TRUE(orvtest::ReadFile(out) == bytes);
  EXPECT_FALSE(std::filesystem::exists(out + ".cfg"));
  std::vector<std::string> ranges;
  for (const auto& r : StoreRequests("get")) ranges.push_back(r["range"].asString());
  ASSERT_FALSE(ranges.empty());
  // With 21 recorded blocks, for example, the first request would be bytes=4200000-4399999.
  EXPECT_EQ(ranges.front(), "bytes=" + std::to_string(resume_at * 200000) + "-" +
                                std::to_string(resume_at * 200000 + 199999))
      << "the recorded blocks are not fetched again";
  EXPECT_TRUE(stalled());
  // One request for each missing block and one more for the stalled range: 45 - 21 + 1 = 25 when
  // 21 blocks were recorded.
  EXPECT_EQ(ranges.size(), static_cast<size_t>(45 - resume_at + 1)) << "one more try of the stalled range";
  EXPECT_EQ(ranges.back(), "bytes=8800000-8999999");
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

// Every line logged (DEBUG, with the object store's request trace on): no log
// file and no output of either client holds the token's secret or security
// token, plain or in hex.
TEST_F(FilesEndToEnd, TransfersLogNoSecretOfTheirToken) {
  const std::string secret = kTokenSecret;
  const std::string security = kSecurityToken;
  // The request trace is switched on in both homes before the clients start, as it is read at the
  // start.
  for (const std::string& home : {s_.home(), home_b_}) {
    CliProcess cli(ORV_CLI_BIN, {"--home", home});
    ASSERT_EQ(Command(cli, "config set OSS_TRACE_REQUESTS 1", "config set")["code"].asInt(), 0) << cli.Transcript();
    Command(cli, "quit", "quit");
  }
  orvtest::WriteFile(work_ + "/s.bin", orvtest::RandomBytes(450000, 19));
  auto a = StartA();
  auto b = StartB();
  const std::string key = SendToOpenB(*a, *b, work_ + "/s.bin", "s-1.bin");
  ASSERT_FALSE(key.empty()) << a->Transcript() << b->Transcript();
  ASSERT_EQ(Command(*b, "file get @1001 " + key + " s-1.bin " + work_ + "/s-out.bin 450000", "file get")["code"].asInt(),
            0);
  const std::vector<Json::Value> fetched = UntilFinish(*b, 50000);
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.back()["code"].asInt(), 0) << b->Transcript();
  // Both clients are ended before their logs and output are read, so that the search covers the
  // lines of their shutdown too.
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
  const std::string logs = Logs(s_.home()) + Logs(home_b_);
  // Shows that the trace really was on. Without it the searches below could succeed merely because
  // nothing was logged.
  ASSERT_NE(logs.find("util::AliyunOssUtil::Trace"), std::string::npos) << "the request trace was written";
  const std::string output = a->Transcript() + b->Transcript();
  auto hex = [](const std::string& text, const char* format) {
    std::string out;
    char two[4];
    // With a signed char a byte above 0x7f would be extended and printed as more than two digits.
    // The buffer holds two digits, a blank and the closing zero.
    for (unsigned char c : text) {
      std::snprintf(two, sizeof two, format, c);
      out += two;
    }
    return out;
  };
  for (const std::string& value : {secret, security}) {
    // Plain, then hex in small and capital digits, without and with blanks. The spaced forms are
    // cut to 23 characters, which is 8 bytes without the final blank ("74 65 73 74 2d 73 65 63"
    // for "test-sec"), so a dump that breaks its lines after 8 bytes is found as well.
    for (const std::string& form : {value, hex(value, "%02x"), hex(value, "%02X"), hex(value, "%02x ").substr(0, 23),
                                    hex(value, "%02X ").substr(0, 23)}) {
      EXPECT_EQ(logs.find(form), std::string::npos) << form;
      EXPECT_EQ(output.find(form), std::string::npos) << form;
    }
  }
}

}  // namespace
