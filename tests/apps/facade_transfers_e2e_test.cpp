// File-transfer tasks end to end: orvane-cli --facade (A, 1001) on the
// chat-server and object-store fixtures sends files as a chat window does
// and answers direct offers of a second, adaptor-mode client (B, 1002); the
// rows of A's transfer lists are read from its manager lines. Every process
// runs with --direct-address 127.0.0.1; each test ends what it started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_lines.h"
#include "client_session.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "oss_test_support.h"
#include "store_test_support.h"

namespace {

using testing_support::CliProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;

// These tests play a user at the facade client and check the outcome through its output lines, the
// object store's request record and the files on disk. StartFacade sends eight numbered commands,
// Send goes on counting from nine, and Result finds an answer by that number. Take puts aside the
// lines it passes over in kept_, so a test may ask for results, slot lines and list rows in
// another order than they arrive. RowsUntilRemoved gathers the rows of one transfer and
// ExpectRisingThenRemoved judges them. Store faults are armed before the client starts, so that
// they meet the first transfer that reaches the named part.
constexpr char kAccountB[] = "13800000002";
constexpr char kPasswordB[] = "other-password";

// The steady clock does not jump when the system time is set, so differences between two calls can
// serve as deadlines and durations.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives the Base64 form of the digest, the same form the offer in the peer-serve test carries, and
// an empty string when the file cannot be hashed.
std::string Md5Of(const std::string& path) {
  std::string md5;
  return util::GetFileMd5Base64(path, md5) == 0 ? md5 : "";
}

// One facade client per test: next_id_ and kept_ describe that single process. The second client
// is read directly and must not go through Send or Take, or its lines and numbers would mix with
// those of A.
class FacadeTransfers : public ::testing::Test {
 protected:
  FacadeTransfers()
      : s_(std::map<std::string, std::string>{{"CLIENT_REQUEST_TIMEOUT_MS", "2000"},
                                              {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "50"},
                                              {"CLIENT_DIRECT_CLOSED_LINK_MS", "1500"}}) {}
  // The assertions end the set-up at the first failure, and the test body is then not run.
  // AddAccount fills home_b_, which StartB needs, and the folders below lie inside the session's
  // home.
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    ASSERT_TRUE(s_.AddAccount(kAccountB, 1002, kPasswordB, &home_b_));
    ASSERT_TRUE(s_.LoadObjectStoreToken());
    work_ = s_.home() + "/work";
    std::filesystem::create_directories(work_);
    // Handed to the client as XDG_RUNTIME_DIR. That folder must belong to its user alone, hence
    // mode 0700 and not the default of create_directories.
    runtime_ = s_.home() + "/run";
    ::mkdir(runtime_.c_str(), 0700);
  }

  // The facade driver on A's home, configured for the object store, started
  // and signed in, its stored sessions loaded (commands 1 to 8).
  std::unique_ptr<CliProcess> StartFacade(bool accept_offers, const std::string& retry_pause_ms = "50") {
    // The arguments hold no password; the login command below names descriptor 3 as the place to
    // read it from.
    std::vector<std::string> args{"--facade", "--home", s_.home(), "--direct-address", "127.0.0.1"};
    if (accept_offers) args.push_back("--accept-offers");
    const std::string password = testing_support::kPassword;
    auto cli = std::make_unique<CliProcess>(ORV_CLI_BIN, args, &password, nullptr,
                                            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_});
    EXPECT_TRUE(cli->started());
    // The five settings are commands 1 to 5 and go out without waiting. Their answers are read on
    // the way to that of `init` and stay in kept_, where no later number matches them. They must
    // precede `init`.
    cli->Send("config set OSS_ENDPOINT " + oss_.endpoint());
    cli->Send("config set OSS_CA_FILE " + oss_.ca_file());
    cli->Send("config set OSS_PATH_STYLE 1");
    // A test that needs to see a running transfer passes a longer pause here; it lasts from a
    // refused part to the next try.
    cli->Send("config set CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS " + retry_pause_ms);
    cli->Send("config set " + std::string(kWaitKey) + " 10000");
    cli->Send("init");
    // Five settings and then `init` make this answer number 6. Another command above would shift
    // this number, the two below and the start value of next_id_.
    Json::Value line = Result(*cli, 6);
    EXPECT_EQ(line["code"].asInt(), 0) << cli->Transcript();
    // With --no-load the sign-in leaves the stored sessions alone; the `sessions` command that
    // follows loads them as a step of its own.
    cli->Send(std::string("login ") + testing_support::kAccount + " --password-fd 3 --no-load");
    line = Result(*cli, 7, 30000);
    EXPECT_EQ(line["code"].asInt(), 0) << cli->Transcript();
    // The stored sessions, as the main window loads them: a direct offer is
    // refused before.
    cli->Send("sessions");
    line = Result(*cli, 8);
    EXPECT_EQ(line["code"].asInt(), 0) << cli->Transcript();
    // The commands above went straight to the process and were not counted, so the counter is set
    // to the next free number here.
    next_id_ = 9;
    return cli;
  }
  // This client answers by command name and not by number, so its login is awaited with ReadUntil
  // and next_id_ stays untouched.
  std::unique_ptr<CliProcess> StartB() {
    const std::string password = kPasswordB;
    auto cli = std::make_unique<CliProcess>(
        ORV_CLI_BIN, std::vector<std::string>{"--home", home_b_, "--direct-address", "127.0.0.1"}, &password);
    cli->Send(std::string("login ") + kAccountB + " --password-fd 3");
    Json::Value v;
    EXPECT_TRUE(cli->ReadUntil(v, "result", "login", ScaledMs(15000))) << cli->Transcript();
    EXPECT_EQ(v["code"].asInt(), 0) << cli->Transcript();
    return cli;
  }

  // Sends a facade command; its id.
  int Send(CliProcess& cli, const std::string& command) {
    // The number is the count of command lines so far: the first call after StartFacade returns 9
    // and leaves 10. A command sent to A past this method would make later Result calls wait for
    // the wrong answer.
    cli.Send(command);
    return next_id_++;
  }
  // The next line `match` takes, the others kept for later reads of `Take`.
  Json::Value Take(CliProcess& cli, const std::function<bool(const Json::Value&)>& match, int timeout_ms = 30000) {
    // Lines put aside are searched first and from the oldest, so repeated calls with the same
    // condition see matches in the order of their arrival.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (!match(*it)) continue;
      // Copied before the erase, which destroys the element the iterator points to.
      Json::Value found = *it;
      kept_.erase(it);
      return found;
    }
    // One deadline covers the whole search. Each read gets only the time left, so a stream of
    // other lines cannot prolong the wait.
    const int64_t until = NowMs() + ScaledMs(timeout_ms);
    Json::Value line;
    while (NowMs() < until) {
      if (!cli.ReadJson(line, static_cast<int>(until - NowMs()))) break;
      if (match(line)) return line;
      kept_.push_back(line);
    }
    // A null value tells the caller that nothing matched, either because time ran out or because a
    // read gave no further line.
    return Json::Value();
  }
  Json::Value Result(CliProcess& cli, int id, int timeout_ms = 30000) {
    // The event is compared as well as the number, since other kinds of lines may come between a
    // command and its answer.
    return Take(cli, [id](const Json::Value& l) { return l["event"].asString() == "result" && l["id"].asInt() == id; },
                timeout_ms);
  }
  // The rows of `task` in A's transfer lists of (sid, type), in order, up to
  // and including its first row with operation 3.
  std::vector<Json::Value> RowsUntilRemoved(CliProcess& cli, const std::string& task, int64_t sid, int type) {
    // The 90 s limit is looked at between lines, while a single Take may wait up to 60 s. Both are
    // stretched by ScaledMs.
    std::vector<Json::Value> rows;
    const int64_t until = NowMs() + ScaledMs(90000);
    while (NowMs() < until) {
      // The condition looks at the task alone. Session and type are checked afterwards, so a row
      // that turns up in the wrong list fails the test instead of being passed over.
      const Json::Value line = Take(cli, [&](const Json::Value& l) {
        if (l["event"].asString() != "manager" || l["call"].asString() != "UpdateTransferList") return false;
        for (const auto& r : l["rows"])
          if (r["task"].asString() == task) return true;
        return false;
      }, 60000);
      // On a time-out the rows so far are returned. Their last one then lacks operation 3, which
      // the callers check.
      if (line.isNull()) return rows;
      EXPECT_EQ(line["sid"].asInt64(), sid);
      EXPECT_EQ(line["type"].asInt(), type);
      for (const auto& r : line["rows"]) {
        if (r["task"].asString() != task) continue;
        Json::Value row = r;
        row["at"] = static_cast<Json::Int64>(NowMs());
        rows.push_back(row);
        if (r["operation"].asInt() == 3) return rows;
      }
    }
    return rows;
  }
  // True when no further row of `task` comes within ms.
  bool NoMoreRows(CliProcess& cli, const std::string& task, int ms) {
    // Take begins with the lines put aside, so a surplus row that was already read while waiting
    // for something else counts too. A passing check uses up the whole time given.
    return Take(cli, [&](const Json::Value& l) {
             if (l["call"].asString() != "UpdateTransferList") return false;
             for (const auto& r : l["rows"])
               if (r["task"].asString() == task) return true;
             return false;
           }, ms).isNull();
  }
  // Progress never falls, and the last row (only it) removes the row.
  // `need_running`: a row of the running transfer must be among them (a
  // loopback transfer quicker than a round shows none).
  static void ExpectRisingThenRemoved(const std::vector<Json::Value>& rows, CliProcess& cli,
                                      bool need_running = true) {
    // A fatal assertion leaves only this function, not the calling test. It needs a function
    // returning void.
    ASSERT_FALSE(rows.empty()) << cli.Transcript();
    EXPECT_EQ(rows.back()["operation"].asInt(), 3);
    double last = 0;
    int running = 0;
    // The last row is left out because it is the removal and was checked above. Every earlier row
    // must carry operation 4, so a second removal among them fails.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["operation"].asInt(), 4);
      // Rows whose status text holds "/S " are taken as running. The others, such as that of an
      // offer still waiting, are exempt from the progress check.
      if (rows[i]["status"].asString().find("/S ") == std::string::npos) continue;
      ++running;
      const double p = rows[i]["progress"].asDouble();
      // Equal values pass, since two rounds may see the same state. Progress is a fraction: 0.25
      // followed by 0.25 and 0.5 is fine, 0.5 followed by 0.25 is not.
      EXPECT_GE(p, last);
      EXPECT_LE(p, 1.0);
      last = p;
    }
    if (need_running) {
      EXPECT_GT(running, 0) << "no row of the running transfer\n" << cli.Transcript();
    }
  }
  bool Quit(CliProcess& cli) {
    // True only when the answer came, the process ended with code 0 and all of it took less than
    // 12 s. The answer is awaited for 15 s, so one after 13 s is still read but fails on the
    // total. The code starts at -1 so that an unset value cannot pass for success.
    const int64_t start = NowMs();
    const int id = Send(cli, "quit");
    const bool ended = !Result(cli, id, 15000).isNull();
    int code = -1;
    return ended && cli.WaitExit(ScaledMs(5000), &code) && code == 0 && NowMs() - start < ScaledMs(12000);
  }

  static constexpr const char* kWaitKey = "FACADE_SHUTDOWN_WAIT_MS";
  // Members are destroyed in reverse order, and the clients are locals of the test body. So the
  // clients end first, then the object store, and last the session whose home holds the files.
  ClientSession s_;
  orvtest::OssFixture oss_;
  std::string home_b_;
  std::string work_;
  std::string runtime_;
  int next_id_ = 1;
  // Lines of A that Take read but its condition did not want, oldest first.
  std::vector<Json::Value> kept_;
};

TEST_F(FacadeTransfers, AnObjectStoreSendShowsRisingProgressThenOneRemoval) {
  orvtest::WriteFile(work_ + "/report.pdf", orvtest::RandomBytes(3 * 1048576, 11));
  // The local store takes 3 MB faster than a refresh round comes: one part
  // fails once and is tried again after a pause, so that rounds see it run.
  ASSERT_TRUE(oss_.Command("fault 5xx 1 part=5"));
  // The refused part is tried again after 1.5 s, and in that time the list is refreshed with the
  // transfer still under way.
  auto a = StartFacade(false, "1500");
  const int id = Send(*a, "send-file @1002 " + work_ + "/report.pdf");
  const Json::Value sent = Result(*a, id);
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string task = sent["task"]["task"].asString();
  // 36 characters is the length of a UUID written with hyphens: 32 digits and 4 hyphens.
  EXPECT_EQ(task.size(), 36u);
  // Searching backwards from position 0 tests for a prefix. The third field is 1 for this send and
  // 2 in the tests that receive.
  EXPECT_EQ(sent["task"]["key"].asString().rfind("1002_1_1_", 0), 0u);
  const std::vector<Json::Value> rows = RowsUntilRemoved(*a, task, 1002, 1);
  ExpectRisingThenRemoved(rows, *a);
  EXPECT_TRUE(NoMoreRows(*a, task, 1500));
  const int listed = Send(*a, "tasks");
  // The transfer must also have left the client's own list, not just the displayed rows.
  EXPECT_EQ(Result(*a, listed)["tasks"].size(), 0u);
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

TEST_F(FacadeTransfers, ADownloadTaskOfASentFileShowsItsRowsAndEndsWithTheSameBytes) {
  const std::string source = work_ + "/report.pdf";
  orvtest::WriteFile(source, orvtest::RandomBytes(3 * 1048576, 12));
  auto a = StartFacade(false, "1500");
  const int id = Send(*a, "send-file @1002 " + source);
  const Json::Value sent = Result(*a, id);
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string url = sent["task"]["file"].asString();
  // Waits for the end of the upload and takes its rows out of the stream; the object must be
  // complete before it can be fetched.
  ASSERT_FALSE(RowsUntilRemoved(*a, sent["task"]["task"].asString(), 1002, 1).empty()) << a->Transcript();
  // The key of the stored file message, as its card names it.
  const std::string db = s_.home() + "/1001/database/1001.db";
  // The client still has this database open, so the busy time-out makes the tool wait up to 5 s
  // for a lock instead of failing. The highest _id is the file message just sent.
  std::string key = store_test::Sqlite(db, "PRAGMA busy_timeout = 5000; SELECT msg_id || ':' || unsent_msg_seq "
                                           "FROM message ORDER BY _id DESC LIMIT 1;");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  // From "5000", a line break and "12:3" this leaves "12:3". Without a line break find_last_of
  // gives npos, and npos + 1 wraps to 0, so the whole text stays.
  key = key.substr(key.find_last_of('\n') + 1);  // after the pragma's own line
  ASSERT_NE(key.find(':'), std::string::npos) << key;

  // One block fails once and waits, so that rounds see the download run.
  ASSERT_TRUE(oss_.Command("fault 5xx 1 range=1000000"));
  // The test never creates the folder "got"; the download has to make it before the file can be
  // there.
  const std::string target = work_ + "/got/report.pdf";
  const int got = Send(*a, "receive-file @1002 " + key + " " + url + " " + target + " " +
                               std::to_string(3 * 1048576));
  const Json::Value answer = Result(*a, got);
  ASSERT_EQ(answer["code"].asInt(), 0) << a->Transcript();
  // The key of a download ends in the URL itself, so it can be predicted in full.
  EXPECT_EQ(answer["task"]["key"].asString(), "1002_1_2_" + url);
  const std::string task = answer["task"]["task"].asString();
  ExpectRisingThenRemoved(RowsUntilRemoved(*a, task, 1002, 1), *a, false);
  EXPECT_TRUE(NoMoreRows(*a, task, 1500));
  EXPECT_EQ(orvtest::ReadFile(target), orvtest::ReadFile(source));
  // A malformed key is refused before anything starts.
  const int bad = Send(*a, "receive-file @1002 x:1 " + url + " " + target + " 10");
  EXPECT_EQ(Result(*a, bad)["code"].asInt(), -995) << a->Transcript();
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

TEST_F(FacadeTransfers, ADirectOfferAcceptedIntoTheReceivedFileFolderArrivesWithTheSendersMd5) {
  const std::string source = work_ + "/big.bin";
  orvtest::WriteFile(source, orvtest::RandomBytes(2 * 1048576, 5));
  auto a = StartFacade(true);
  auto b = StartB();
  // Sent directly to B, because Send would count it as a command of A.
  b->Send("p2p send @1001 " + source);
  const Json::Value offer = Take(*a, [](const Json::Value& l) {
    return l["event"].asString() == "slot" && l["slot"].asInt() == 7;
  });
  ASSERT_FALSE(offer.isNull()) << a->Transcript() << b->Transcript();
  EXPECT_EQ(offer["answer"].asInt(), 1);
  EXPECT_EQ(offer["sender"].asInt(), 1002);
  const std::string key = offer["key"].asString();
  ASSERT_EQ(key.rfind("1002_1_2_", 0), 0u) << key;
  // The waiting offer's row: accept, save as, cancel.
  const Json::Value waiting = Take(*a, [&](const Json::Value& l) {
    return l["call"].asString() == "UpdateTransferList" && l["rows"].size() > 0 &&
           l["rows"][0]["buttons"].size() == 3;
  });
  ASSERT_FALSE(waiting.isNull()) << a->Transcript();
  const std::string task = waiting["rows"][0]["task"].asString();
  EXPECT_EQ(waiting["rows"][0]["buttons"][0]["command"].asString(), "recvfile");

  const int accepted = Send(*a, "accept " + task);
  const Json::Value answer = Result(*a, accepted);
  ASSERT_EQ(answer["code"].asInt(), 0) << a->Transcript();
  // The client picks the place and reports it in its answer, as the command named no path.
  const std::string target = answer["path"].asString();
  EXPECT_EQ(std::filesystem::path(target).filename().string(), "big.bin");
  EXPECT_NE(target.find("/1001/"), std::string::npos) << target;  // the user's received-file folder
  ExpectRisingThenRemoved(RowsUntilRemoved(*a, task, 1002, 1), *a, false);
  EXPECT_TRUE(NoMoreRows(*a, task, 1500));
  EXPECT_EQ(Md5Of(target), Md5Of(source));
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

TEST_F(FacadeTransfers, AnOfferNamedOutsideItsFolderArrivesUnderItsSafeNameInTheReceivedFileFolder) {
  const std::string source = work_ + "/served.bin";
  orvtest::WriteFile(source, orvtest::RandomBytes(600000, 8));
  auto a = StartFacade(true);
  // The fixture serves the file on loopback and offers it to A as user 1002
  // under the name "../../x.bin".
  Json::Value serve;
  serve["op"] = "peer-serve";
  serve["file"] = source;
  serve["fileUrl"] = "served-x";
  // The server process chooses the port and reports it; the offer below must name the same one.
  const int port = s_.server().Control(serve)["peerPort"].asInt();
  ASSERT_GT(port, 0);
  // The push has to name a connection of the server. Only A is signed in here, so the newest
  // recorded event carries A's.
  const auto sent = s_.server().Events(protocol_test::ChatServerProcess::Sent(8));
  ASSERT_FALSE(sent.empty());
  Json::Value push;
  push["op"] = "relay-push";
  push["conn"] = sent.back()["conn"].asInt();
  push["fromUid"] = 1002;
  push["innerCmd"] = 50001;
  push["innerType"] = "im_p2p.P2pDirectSendFileReq";
  // A reference into push, so the fields set through it become part of the message.
  Json::Value& o = push["inner"];
  o["file_url"] = "served-x";
  Json::Value address;
  address["ip"] = "127.0.0.1";
  address["port"] = std::to_string(port);
  o["service_addr"].append(address);
  o["original_file_name"] = "../../x.bin";
  // Size and blocks must agree: 600,000 bytes in blocks of 200,000 make 3.
  o["file_size"] = "600000";
  o["file_block_size"] = 200000;
  o["file_block_count"] = "3";
  o["md5"] = Md5Of(source);
  ASSERT_EQ(s_.server().Control(push)["event"].asString(), "ok");

  const Json::Value offer = Take(*a, [](const Json::Value& l) {
    return l["event"].asString() == "slot" && l["slot"].asInt() == 7;
  });
  ASSERT_FALSE(offer.isNull()) << a->Transcript();
  const Json::Value waiting = Take(*a, [](const Json::Value& l) {
    return l["call"].asString() == "UpdateTransferList" && l["rows"].size() > 0 &&
           l["rows"][0]["buttons"].size() == 3;
  });
  ASSERT_FALSE(waiting.isNull()) << a->Transcript();
  const std::string task = waiting["rows"][0]["task"].asString();
  const int accepted = Send(*a, "accept " + task);
  const Json::Value answer = Result(*a, accepted);
  ASSERT_EQ(answer["code"].asInt(), 0) << a->Transcript();
  const std::string target = answer["path"].asString();
  // Of the offered name only its last component is left; the folder above it must be "file", the
  // user's own.
  EXPECT_EQ(std::filesystem::path(target).filename().string(), "x.bin");
  EXPECT_EQ(std::filesystem::path(target).parent_path().filename().string(), "file") << target;
  EXPECT_NE(target.find("/1001/"), std::string::npos) << target;
  ExpectRisingThenRemoved(RowsUntilRemoved(*a, task, 1002, 1), *a, false);
  EXPECT_EQ(Md5Of(target), Md5Of(source));
  // Nothing was written beside or above the user's folder.
  std::error_code ec;
  // Taken literally, the name would lead from <home>/1001/file two levels up to <home>/x.bin. The
  // folder above the home is looked at as well.
  EXPECT_FALSE(std::filesystem::exists(s_.home() + "/x.bin", ec));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s_.home()).parent_path() / "x.bin", ec));
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

TEST_F(FacadeTransfers, ACancelledSendStopsWithOneRemovalRow) {
  orvtest::WriteFile(work_ + "/slow.bin", orvtest::RandomBytes(3 * 1048576, 9));
  ASSERT_TRUE(oss_.Command("fault 5xx 1 part=3"));
  // The 3 s pause after the refused part leaves time to see the running row and to cancel before
  // the upload can finish.
  auto a = StartFacade(false, "3000");
  const int id = Send(*a, "send-file @1002 " + work_ + "/slow.bin");
  const Json::Value sent = Result(*a, id);
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string task = sent["task"]["task"].asString();
  const std::string key = sent["task"]["key"].asString();
  // Once the transfer runs, it is cancelled.
  const Json::Value running = Take(*a, [&](const Json::Value& l) {
    if (l["call"].asString() != "UpdateTransferList") return false;
    for (const auto& r : l["rows"])
      if (r["task"].asString() == task && r["status"].asString().find("/S ") != std::string::npos) return true;
    return false;
  });
  ASSERT_FALSE(running.isNull()) << a->Transcript();
  // `cancel` takes the key of the transfer, whereas `accept` in the tests above takes the task.
  const int cancel = Send(*a, "cancel " + key);
  EXPECT_EQ(Result(*a, cancel)["code"].asInt(), 0) << a->Transcript();
  // Rows from before the cancel may still be among the lines put aside, so only the last one is
  // judged.
  const std::vector<Json::Value> rows = RowsUntilRemoved(*a, task, 1002, 1);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()["operation"].asInt(), 3);
  EXPECT_TRUE(NoMoreRows(*a, task, 1500));
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

TEST_F(FacadeTransfers, ADirectSendTurnedToTheObjectStoreCompletesThere) {
  orvtest::WriteFile(work_ + "/turn.bin", orvtest::RandomBytes(2 * 1048576, 4));
  ASSERT_TRUE(oss_.Command("fault 5xx 1 part=5"));  // so that a round sees the upload run
  auto a = StartFacade(false, "1500");
  auto b = StartB();  // online: it holds the offer without answering it
  const int id = Send(*a, "send-file @1002 " + work_ + "/turn.bin --direct");
  const Json::Value sent = Result(*a, id);
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string task = sent["task"]["task"].asString();
  const std::string key = sent["task"]["key"].asString();
  // The offer reached B; the direct send still waits for its answer.
  Json::Value offer;
  // B is read directly, not through Take, whose kept lines are those of A. The loop ends at the
  // offer, at the deadline or when no line comes; the assertion below tells these apart.
  const int64_t until = NowMs() + ScaledMs(30000);
  while (NowMs() < until && b->ReadJson(offer, static_cast<int>(until - NowMs())))
    if (offer["type"].asInt() == 50001) break;
  ASSERT_EQ(offer["type"].asInt(), 50001) << b->Transcript();
  const int turn = Send(*a, "offline " + key);
  EXPECT_EQ(Result(*a, turn)["code"].asInt(), 0) << a->Transcript();
  // The task stays the same when the transfer changes its way, so its rows can be followed across
  // the turn.
  const std::vector<Json::Value> rows = RowsUntilRemoved(*a, task, 1002, 1);
  ExpectRisingThenRemoved(rows, *a);
  // Completed, not failed: the object store holds a finished upload.
  bool completed = false;
  for (const auto& r : oss_.Requests())
    if (r["op"].asString() == "complete") completed = true;
  EXPECT_TRUE(completed);
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

TEST_F(FacadeTransfers, CloseAllAndShutdownWithTransfersRunningEndWithinTheLimit) {
  orvtest::WriteFile(work_ + "/one.bin", orvtest::RandomBytes(3 * 1048576, 1));
  orvtest::WriteFile(work_ + "/two.bin", orvtest::RandomBytes(2 * 1048576, 2));
  ASSERT_TRUE(oss_.Command("fault 5xx 1 part=2"));
  auto a = StartFacade(false, "3000");
  auto b = StartB();
  // Both sends go out before either answer is read. The refused part keeps the first upload busy,
  // and B leaves the direct offer of the second unanswered.
  const int one = Send(*a, "send-file @1002 " + work_ + "/one.bin");
  const int two = Send(*a, "send-file @1002 " + work_ + "/two.bin --direct");
  ASSERT_EQ(Result(*a, one)["code"].asInt(), 0) << a->Transcript();
  ASSERT_EQ(Result(*a, two)["code"].asInt(), 0) << a->Transcript();
  const int closed = Send(*a, "close-all");
  EXPECT_EQ(Result(*a, closed)["code"].asInt(), 0);
  const int64_t start = NowMs();
  const int down = Send(*a, "shutdown");
  // The wait is longer than the limit checked next, so a late answer shows up as too slow and not
  // as missing. The limit equals the 10 s set under kWaitKey.
  EXPECT_FALSE(Result(*a, down, 30000).isNull()) << a->Transcript();
  EXPECT_LT(NowMs() - start, ScaledMs(10000));
  // After `shutdown` the process must still take a command and end with code 0.
  EXPECT_TRUE(Quit(*a)) << a->Transcript();
}

}  // namespace
