// Direct file transfers end to end: orvane-cli A (1001) and B (1002), each
// with its own home and `--direct-address 127.0.0.1`, on the chat-server
// fixture, which relays the offers and notices (121 / 122) and, where a case
// needs a peer that misbehaves, offers and serves files itself.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_lines.h"
#include "client_session.h"
#include "common/md5_util.h"
#include "oss_fixture.h"
#include "oss_test_support.h"

namespace {

using protocol_test::ChatServerProcess;
using testing_support::CliProcess;
using testing_support::ClientSession;
using testing_support::ScaledMs;

constexpr char kAccountB[] = "13800000002";
constexpr char kPasswordB[] = "other-password";
constexpr int kUidA = testing_support::kUid;
constexpr int kUidB = 1002;
constexpr int kStranger = 1005;  // a uid with no client: the fixture speaks for it

// Returns an empty string when the file cannot be hashed, so a missing file shows up as a
// differing digest in the comparison.
std::string Md5Of(const std::string& path) {
  std::string md5;
  return util::GetFileMd5Base64(path, md5) == 0 ? md5 : "";
}

// Holds the fixture server, the two homes and the helpers the cases share. A case starts the
// clients it needs, gives commands through `lines_`, and checks three views of one transfer: the
// notifications of each client, the end of its background job, and what the server relayed or
// served.
class DirectEndToEnd : public ::testing::Test {
 protected:
  DirectEndToEnd() : s_(Settings()) {}
  // Static because it is called while `s_` is being initialised, before the other members exist.
  // The closed-link time of 1500 ms lets a case see a send end with -113 after a short wait.
  static std::map<std::string, std::string> Settings() {
    return {{"CLIENT_REQUEST_TIMEOUT_MS", "3000"}, {"CLIENT_DIRECT_CLOSED_LINK_MS", "1500"}};
  }
  void SetUp() override {
    ASSERT_TRUE(s_.ok());
    // Creates the second account and fills in `home_b_`, which StartB needs.
    ASSERT_TRUE(s_.AddAccount(kAccountB, kUidB, kPasswordB, &home_b_));
    Json::Value load;
    load["op"] = "chat.load";
    // An explicit empty array, since a default value would be written as null.
    load["data"]["sessions"] = Json::Value(Json::arrayValue);
    ASSERT_EQ(s_.server().Control(load)["event"].asString(), "ok");
    work_ = s_.home() + "/work";
    std::filesystem::create_directories(work_);
  }

  // Starts a client and returns once its sign-in has been answered. The password is handed over on
  // descriptor 3 and not in the command line.
  std::unique_ptr<CliProcess> Start(const std::string& home, const std::string& account, const std::string& password,
                                    const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--home", home, "--direct-address", "127.0.0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto cli = std::make_unique<CliProcess>(ORV_CLI_BIN, args, &password);
    cli->Send("login " + account + " --password-fd 3");
    Json::Value v;
    // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value. A failed
    // sign-in marks the test as failed, but the caller still gets the client.
    EXPECT_TRUE(cli->ReadUntil(v, "result", "login", ScaledMs(15000))) << cli->Transcript();
    EXPECT_EQ(v["code"].asInt(), 0) << cli->Transcript();
    return cli;
  }
  std::unique_ptr<CliProcess> StartA(const std::vector<std::string>& extra = {}) {
    return Start(s_.home(), testing_support::kAccount, testing_support::kPassword, extra);
  }
  std::unique_ptr<CliProcess> StartB() { return Start(home_b_, kAccountB, kPasswordB); }

  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    return lines_.Command(cli, line, verb);
  }
  // Gives a null value when nothing fits within the time limit, so callers test isNull or compare
  // a field, which then reads as 0 or empty.
  Json::Value Next(CliProcess& cli, const std::function<bool(const Json::Value&)>& pred, int timeout_ms = 20000) {
    return lines_.Next(cli, pred, timeout_ms);
  }
  // The type and the URL are captured by value, because the predicate is used after this function
  // and its arguments are gone.
  static std::function<bool(const Json::Value&)> Notice(int type, const std::string& url) {
    return [type, url](const Json::Value& v) {
      return v["event"].asString() == "notification" && v["type"].asInt() == type && v["url"].asString() == url;
    };
  }
  // Commands such as `p2p send` answer at once with a job number and go on in the background; this
  // finds the line that ends that job. It needs the answer of the command that started it.
  static std::function<bool(const Json::Value&)> JobEnd(const Json::Value& started) {
    const int job = started["job"].asInt();
    return [job](const Json::Value& v) { return v["event"].asString() == "job" && v["job"].asInt() == job; };
  }
  // The progress reports of `url` up to its end (50005, the last element).
  std::vector<Json::Value> UntilFinish(CliProcess& cli, const std::string& url) {
    std::vector<Json::Value> out;
    for (;;) {
      const Json::Value v = Next(cli, [&](const Json::Value& x) {
        return x["event"].asString() == "notification" && x["url"].asString() == url &&
               (x["type"].asInt() == 50000 || x["type"].asInt() == 50005);
      });
      // After a timeout the reports gathered so far are returned without a 50005 at the end.
      // Callers therefore check that the list is not empty and look at the type or code of its
      // last element.
      if (v.isNull()) return out;
      out.push_back(v);
      if (v["type"].asInt() == 50005) return out;
    }
  }
  // The fixture's relay events of inner command `cmd` for `url`, after a ping.
  std::vector<Json::Value> Relayed(int cmd, const std::string& url) {
    // The round trip lets events that trail behind a client's reply arrive before the list is
    // read.
    s_.server().Control("{\"op\":\"ping\"}");
    return s_.server().Events([&](const Json::Value& e) {
      const std::string name = e["event"].asString();
      // A relay-miss is a message whose addressee was not online; it counts here because it was
      // sent all the same. An empty `url` takes any transfer, which is how the answers of command
      // 50002 are looked up.
      return (name == "relay" || name == "relay-miss") && e["inner"]["cmd"].asInt() == cmd &&
             (url.empty() || e["inner"]["body"]["file_url"].asString() == url);
    });
  }
  // The chat link of the client that signed in last.
  int LastSignedInConn() {
    // OfferToB sends to this link, so B has to be the client that signed in last when an offer is
    // pushed. Without any sign-in the result is -1.
    const auto sent = s_.server().Events(ChatServerProcess::Sent(8));
    return sent.empty() ? -1 : sent.back()["conn"].asInt();
  }
  // The fixture, as `from`, offers a file it serves at `port` (0: none) to B.
  void OfferToB(const std::string& url, int64_t size, const std::string& md5, const Json::Value& addresses,
                int64_t block_count = -1, int from = kStranger) {
    // Builds the offer a real sender would have relayed, with fields a case can set wrong on
    // purpose. The fixture speaks for `from`, so no client A is needed.
    Json::Value push;
    push["op"] = "relay-push";
    push["conn"] = LastSignedInConn();
    push["fromUid"] = from;
    push["innerCmd"] = 50001;
    push["innerType"] = "im_p2p.P2pDirectSendFileReq";
    Json::Value& o = push["inner"];
    o["file_url"] = url;
    o["service_addr"] = addresses;
    // Climbs out of the target folder on purpose. The receiver has to show the name as offered but
    // write the file as x.bin inside the chosen folder.
    o["original_file_name"] = "../../x.bin";
    o["file_size"] = std::to_string(size);
    o["file_block_size"] = 200000;
    // Rounds up unless a case gives its own count: 400001 bytes give 600000 / 200000 = 3 blocks,
    // 2000000 bytes give 2199999 / 200000 = 10.
    o["file_block_count"] = std::to_string(block_count >= 0 ? block_count : (size + 199999) / 200000);
    o["md5"] = md5;
    // A failed ASSERT here leaves this function but not the calling test, which then fails at its
    // next wait for the offer.
    ASSERT_EQ(s_.server().Control(push)["event"].asString(), "ok");
  }
  // Has the fixture serve `file` as the sending peer. `faults` maps a block index, written as
  // text, to the way that block is spoiled, as in {"1": "badCheck"}. The result is the port, or 0
  // if the fixture named none.
  int PeerServe(const std::string& file, const std::string& url, const Json::Value& faults = Json::Value()) {
    Json::Value serve;
    serve["op"] = "peer-serve";
    serve["file"] = file;
    serve["fileUrl"] = url;
    if (!faults.isNull()) serve["faults"] = faults;
    const Json::Value answer = s_.server().Control(serve);
    return answer["peerPort"].asInt();
  }
  // A proxy of the fixture in front of `port` that cuts its links once
  // `cut_after` bytes went towards the client.
  int Proxy(int port, int64_t cut_after) {
    // The limit counts the bytes that go towards the client, frame headers included. Until
    // proxy-restore is given, later connections are turned away and reported as proxy-turned-away.
    Json::Value proxy;
    proxy["op"] = "proxy";
    proxy["port"] = port;
    proxy["cutAfterBytes"] = static_cast<Json::Int64>(cut_after);
    return s_.server().Control(proxy)["proxyPort"].asInt();
  }
  bool ProxyOp(const char* op, int proxy_port) {
    Json::Value cmd;
    cmd["op"] = op;
    cmd["proxyPort"] = proxy_port;
    return s_.server().Control(cmd)["event"].asString() == "ok";
  }
  // The index of the last block asked of a serving peer so far.
  int LastRequestedBlock() {
    s_.server().Control("{\"op\":\"ping\"}");
    const auto asked = s_.server().Events(ChatServerProcess::Named("peer-request"));
    return asked.empty() ? -1 : asked.back()["index"].asInt();
  }
  // The port is text, as in the offer itself, so that a case can also send one that is no number
  // or is out of range.
  static Json::Value Address(const std::string& ip, const std::string& port) {
    Json::Value a;
    a["ip"] = ip;
    a["port"] = port;
    return a;
  }
  static Json::Value Local(int port) {
    Json::Value list(Json::arrayValue);
    list.append(Address("127.0.0.1", std::to_string(port)));
    return list;
  }
  // The overload with an error code does not throw; a path that cannot be examined counts as
  // absent.
  static bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  }

  ClientSession s_;
  std::string home_b_;
  std::string work_;
  // Keeps, for each client, lines that were read while waiting for something else, so Next can
  // still find them later. When a URL is used again, the lines of the earlier run have to be
  // cleared, or they would be taken for new ones.
  testing_support::CliLines lines_;
};

// Follows one transfer from the offer to the finished file and compares what A, B and the relay
// each report about it. 2,000,000 bytes make exactly ten full blocks.
TEST_F(DirectEndToEnd, AFileSentDirectlyArrivesWholeWithBothEndsReported) {
  const std::string bytes = orvtest::RandomBytes(2000000, 3);
  orvtest::WriteFile(work_ + "/big.bin", bytes);
  auto a = StartA();
  auto b = StartB();
  const Json::Value sent = Command(*a, "p2p send @1002 " + work_ + "/big.bin", "p2p send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  const std::string url = sent["url"].asString();
  // A UUID in text form has 32 digits and 4 hyphens.
  EXPECT_EQ(url.size(), 36u) << "a random UUID, nothing of the file";
  const Json::Value offer = Next(*b, Notice(50001, url));
  ASSERT_FALSE(offer.isNull()) << b->Transcript();
  EXPECT_EQ(offer["sender"].asInt(), kUidA);
  EXPECT_EQ(offer["size"].asInt64(), 2000000);
  EXPECT_EQ(offer["name"].asString(), "big.bin");
  EXPECT_EQ(offer["md5"].asString(), Md5Of(work_ + "/big.bin"));
  ASSERT_EQ(offer["addresses"].size(), 1u);
  const std::string address = offer["addresses"][0].asString();
  // Looking backwards from position 0 makes this a test for the prefix. The port behind it is left
  // open, as the client may have had to choose another.
  ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
  // A's job covers the delivery of the offer and not of the file. It ends here, although B has not
  // accepted anything yet.
  const Json::Value job = Next(*a, JobEnd(sent));
  EXPECT_EQ(job["code"].asInt(), 0) << a->Transcript();

  // The offer as relayed, and B's answer.
  const auto offers = Relayed(50001, url);
  ASSERT_EQ(offers.size(), 1u);
  const Json::Value& body = offers[0]["inner"]["body"];
  EXPECT_EQ(body["file_block_size"].asInt(), 200000);
  EXPECT_EQ(body["file_block_count"].asInt64(), 10);
  EXPECT_EQ(body["file_size"].asInt64(), 2000000);
  EXPECT_EQ(body["service_addr"][0]["ip"].asString() + ":" + body["service_addr"][0]["port"].asString(), address);
  const auto answers = Relayed(50002, "");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["inner"]["body"]["ret_code"].asInt(), 0);

  // The path ends in a slash and so names a folder; the file name is taken from the offer.
  const Json::Value accepted = Command(*b, "p2p accept " + url + " " + work_ + "/in/", "p2p accept");
  ASSERT_EQ(accepted["code"].asInt(), 0) << b->Transcript();
  const std::string out = work_ + "/in/big.bin";
  EXPECT_EQ(accepted["path"].asString(), out);
  const std::vector<Json::Value> got = UntilFinish(*b, url);
  ASSERT_GE(got.size(), 2u) << b->Transcript();
  // The first report comes before any block has arrived, so nothing is done yet and `first` is
  // set.
  EXPECT_EQ(got.front()["done"].asInt64(), 0);
  EXPECT_EQ(got.front()["first"].asInt(), 1);
  EXPECT_EQ(got.back()["type"].asInt(), 50005);
  EXPECT_EQ(got.back()["code"].asInt(), 0) << b->Transcript();
  EXPECT_EQ(got.back()["direction"].asInt(), 1);
  EXPECT_EQ(Next(*b, JobEnd(accepted))["code"].asInt(), 0);
  EXPECT_TRUE(orvtest::ReadFile(out) == bytes);
  // The partial file and its state file exist during the transfer and must be gone once the whole
  // file is in place.
  EXPECT_FALSE(Exists(out + ".tmp"));
  EXPECT_FALSE(Exists(out + ".cfg"));

  // A served blocks 0..9 to a peer holding index × 200,000 bytes each time.
  const std::vector<Json::Value> served = UntilFinish(*a, url);
  ASSERT_FALSE(served.empty()) << a->Transcript();
  std::vector<long long> held;
  // Leaves out the last element, which is the end and not progress. Written as i + 1 < size, it
  // would hold for an empty list too, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < served.size(); ++i) held.push_back(served[i]["done"].asInt64());
  std::vector<long long> expected;
  // The sender reports what the peer already holds when it asks for a block, so the values run
  // from 0 to 1,800,000 and the full size does not appear among them.
  for (long long i = 0; i < 10; ++i) expected.push_back(i * 200000);
  EXPECT_EQ(held, expected);
  EXPECT_EQ(served.back()["type"].asInt(), 50005);
  EXPECT_EQ(served.back()["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(served.back()["direction"].asInt(), 0);
  // Only the relay carried the transfer: no object-store token was asked for.
  EXPECT_TRUE(s_.server().Events(ChatServerProcess::Received(1200)).empty());
  // Both messages ended: sent (3) and received (6).
  EXPECT_FALSE(Next(*a, [](const Json::Value& v) {
                 return v["type"].asInt() == 1101 && v["message"]["msg_type"].asInt() == 100 &&
                        v["message"]["sending_status"].asInt() == 3;
               }).isNull());
  EXPECT_FALSE(Next(*b, [](const Json::Value& v) {
                 return v["type"].asInt() == 1101 && v["message"]["msg_type"].asInt() == 100 &&
                        v["message"]["sending_status"].asInt() == 6;
               }).isNull());
  // The transfer has ended, so there is nothing to cancel and -108 comes back, even through the
  // general file command.
  EXPECT_EQ(Command(*a, "file cancel " + url, "file cancel")["code"].asInt(), -108);
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, OnlyFilesOfOneMebibyteOrMoreAreOfferedDirectly) {
  auto a = StartA();
  auto b = StartB();
  struct Case {
    int64_t size;
    bool direct;
  };
  // The two sizes lie on either side of the limit: one byte below 1,048,576 goes another way, the
  // limit itself is offered directly.
  for (const Case c : {Case{1048575, false}, Case{1048576, true}}) {
    const std::string path = work_ + "/f" + std::to_string(c.size);
    orvtest::WriteFile(path, orvtest::RandomBytes(static_cast<size_t>(c.size), 4));
    const std::string url = "size-" + std::to_string(c.size);
    const Json::Value sent = Command(*a, "p2p send @1002 " + path + " --url " + url, "p2p send");
    ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
    // The job ends with 0 for both sizes, so success alone does not show which way was taken; the
    // relayed offers do.
    EXPECT_EQ(Next(*a, JobEnd(sent))["code"].asInt(), 0) << a->Transcript();
    const auto offers = Relayed(50001, url);
    if (!c.direct) {
      EXPECT_TRUE(offers.empty()) << c.size;
      continue;
    }
    ASSERT_EQ(offers.size(), 1u) << c.size;
    // (1048576 + 199999) / 200000 is 6: five full blocks and a last one of 48,576 bytes.
    EXPECT_EQ(offers[0]["inner"]["body"]["file_block_count"].asInt64(), 6);
    const Json::Value offer = Next(*b, Notice(50001, url));
    EXPECT_EQ(offer["size"].asInt64(), c.size) << b->Transcript();
  }
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, RefusalsCancelsAndTurnsReachTheOtherSide) {
  orvtest::WriteFile(work_ + "/doc.bin", orvtest::RandomBytes(1500000, 5));
  auto a = StartA();
  auto b = StartB();
  // Who acts, on which side, the notice relayed (requestor, code) and each side's end.
  struct Case {
    std::string name;
    bool by_receiver;
    std::string line;  // URL appended
    int requestor;
    int relayed_code;
    int a_end;
    int b_end;
  };
  // The code differs by who looks at it. When B refuses, B itself ends with -107 and A with -115;
  // when A cancels, A ends with -107 and B with -114. The requestor is 1 for the receiver and 0
  // for the sender.
  const std::vector<Case> cases = {
      {"refused", true, "p2p cancel ", 1, -107, -115, -107},
      {"cancelled", false, "p2p cancel ", 0, -114, -107, -114},
      {"turned", false, "p2p turn ", 0, -111, 0, -111},
  };
  for (const Case& c : cases) {
    const std::string url = "doc-" + c.name;
    const Json::Value sent = Command(*a, "p2p send @1002 " + work_ + "/doc.bin --url " + url, "p2p send");
    ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
    ASSERT_FALSE(Next(*b, Notice(50001, url)).isNull()) << b->Transcript();
    // The action has to wait for the end of A's offer job. Before that, a cancel would stop the
    // offer itself, which is a different path with a different result for the job.
    ASSERT_EQ(Next(*a, JobEnd(sent))["code"].asInt(), 0) << a->Transcript();
    // The line ends in a space for the URL, and the verb is the same text without it.
    const std::string verb = c.line.substr(0, c.line.size() - 1);
    const Json::Value done = Command(c.by_receiver ? *b : *a, c.line + url, verb);
    EXPECT_EQ(done["code"].asInt(), 0) << c.name << "\n" << a->Transcript() << b->Transcript();
    const Json::Value b_end = Next(*b, Notice(50005, url));
    EXPECT_EQ(b_end["code"].asInt(), c.b_end) << c.name << "\n" << b->Transcript();
    EXPECT_EQ(b_end["direction"].asInt(), 1) << c.name;
    // A value of 0 in the table means that A's end is not looked at. A turned transfer goes on by
    // another way at A, so the turn is not its end.
    if (c.a_end != 0) {
      const Json::Value a_end = Next(*a, Notice(50005, url));
      EXPECT_EQ(a_end["code"].asInt(), c.a_end) << c.name << "\n" << a->Transcript();
      EXPECT_EQ(a_end["direction"].asInt(), 0) << c.name;
    }
    const auto notices = Relayed(50005, url);
    // Exactly one notice, so the side that was told does not send one back in reply.
    ASSERT_EQ(notices.size(), 1u) << c.name;
    EXPECT_EQ(notices[0]["inner"]["body"]["requestor"].asInt(), c.requestor) << c.name;
    EXPECT_EQ(notices[0]["inner"]["body"]["ret_code"].asInt(), c.relayed_code) << c.name;
    // Ended on both sides: nothing is left to cancel.
    EXPECT_EQ(Command(*b, "p2p cancel " + url, "p2p cancel")["code"].asInt(), -108) << c.name;
  }
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, AnOfferToSomeoneAwayIsRepeatedUntilCancelled) {
  orvtest::WriteFile(work_ + "/doc.bin", orvtest::RandomBytes(1100000, 6));
  auto a = StartA();
  const Json::Value sent = Command(*a, "p2p send @1002 " + work_ + "/doc.bin --url away-1", "p2p send");
  ASSERT_EQ(sent["code"].asInt(), 0) << a->Transcript();
  // Two offers fail (no such user online), a second apart; then the cancel.
  size_t from = 0;
  // Matches an offer that found no user online. B is never started in this case, so each offer
  // ends this way.
  auto miss = [](const Json::Value& e) { return e["event"].asString() == "relay-miss" && e["inner"]["cmd"] == 50001; };
  ASSERT_TRUE(s_.server().WaitEvent(miss, std::chrono::milliseconds(ScaledMs(10000)), &from));
  // The cursor moved past the first miss, so this needs a second offer and proves that the sender
  // repeats it.
  ASSERT_TRUE(s_.server().WaitEvent(miss, std::chrono::milliseconds(ScaledMs(10000)), &from));
  EXPECT_EQ(Command(*a, "p2p cancel away-1", "p2p cancel")["code"].asInt(), 0);
  // The job was still offering when the cancel came, so it ends with the cancel's code and not
  // with 0 as after a delivery.
  EXPECT_EQ(Next(*a, JobEnd(sent))["code"].asInt(), -107) << a->Transcript();
  EXPECT_EQ(Next(*a, Notice(50005, "away-1"))["code"].asInt(), -107);
  // `quit` during an offer ends the program at once: the offer loop stops
  // at its pause.
  const Json::Value again = Command(*a, "p2p send @1002 " + work_ + "/doc.bin --url away-2", "p2p send");
  ASSERT_EQ(again["code"].asInt(), 0);
  ASSERT_TRUE(s_.server().WaitEvent(miss, std::chrono::milliseconds(ScaledMs(10000)), &from));
  const auto before = std::chrono::steady_clock::now();
  a->Send("quit");
  int code = -1;
  ASSERT_TRUE(a->WaitExit(ScaledMs(5000), &code)) << a->Transcript();
  EXPECT_EQ(code, 0);
  // The wait above allows 5 s so that a slow exit is still seen as an exit; this is the real
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(ScaledMs(2000)));
}

// Keeps a loopback port refusing connections: bound, never listening, so
// that no other process of a parallel run takes it over.
class RefusingPort {
 public:
  // Binds the port and stops there. A connection to a port that is bound but not listening is
  // refused at once, so a client meets an error and not a timeout.
  explicit RefusingPort(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // Address reuse lets the bind succeed even if old connections on that port still linger in the
    // system.
    const int on = 1;
    (void)setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // False if either the socket or the bind failed, so the caller has to check bound() before it
    // relies on the refusal.
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Closing frees the port for others, so the object has to live until the connection attempts are
  // over.
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST_F(DirectEndToEnd, AReceiverThatCannotReachTheSenderEndsWithUnreached) {
  orvtest::WriteFile(work_ + "/doc.bin", orvtest::RandomBytes(1100000, 7));
  // Any free port: every client of a parallel run tries 40000 first, so one
  // of them could take that port the moment the sender dies.
  auto a = StartA({"--direct-port", "0"});
  auto b = StartB();
  const Json::Value sent = Command(*a, "p2p send @1002 " + work_ + "/doc.bin --url gone-1", "p2p send");
  ASSERT_EQ(sent["code"].asInt(), 0);
  const Json::Value offer = Next(*b, Notice(50001, "gone-1"));
  ASSERT_FALSE(offer.isNull()) << b->Transcript();
  ASSERT_EQ(Next(*a, JobEnd(sent))["code"].asInt(), 0);
  // A killed process cannot withdraw its offer or tell anyone, so B still believes that the file
  // can be fetched.
  a->Signal(SIGKILL);
  int code = 0;
  // The sender must be gone before its port can be bound below.
  ASSERT_TRUE(a->WaitExit(ScaledMs(5000), &code));
  // The sender's port stays refused: a listener of another test could still
  // take it over and answer in its place.
  const std::string address = offer["addresses"][0].asString();
  const RefusingPort refused(std::stoi(address.substr(address.rfind(':') + 1)));
  ASSERT_TRUE(refused.bound()) << address;
  const Json::Value accepted = Command(*b, "p2p accept gone-1 " + work_ + "/in/", "p2p accept");
  ASSERT_EQ(accepted["code"].asInt(), 0);
  // The same -999 has to appear in three places: the end of the job, B's own notification and the
  // notice relayed to the sender.
  EXPECT_EQ(Next(*b, JobEnd(accepted))["code"].asInt(), -999) << b->Transcript();
  const Json::Value end = Next(*b, Notice(50005, "gone-1"));
  EXPECT_EQ(end["code"].asInt(), -999);
  const auto notices = Relayed(50005, "gone-1");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["inner"]["body"]["requestor"].asInt(), 1);
  EXPECT_EQ(notices[0]["inner"]["body"]["ret_code"].asInt(), -999);
  // A receive that never got a block must not leave an empty file under the final name.
  EXPECT_FALSE(Exists(work_ + "/in/doc.bin"));
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, OnlyThePeerOfferedToMayFetchAndALinkLeftClosedEndsTheSend) {
  orvtest::WriteFile(work_ + "/doc.bin", orvtest::RandomBytes(1300000, 8));
  auto a = StartA();
  auto b = StartB();
  const Json::Value sent = Command(*a, "p2p send @1002 " + work_ + "/doc.bin --url fetch-1", "p2p send");
  ASSERT_FALSE(Next(*b, Notice(50001, "fetch-1")).isNull()) << b->Transcript();
  ASSERT_EQ(Next(*a, JobEnd(sent))["code"].asInt(), 0);
  const auto offers = Relayed(50001, "fetch-1");
  ASSERT_EQ(offers.size(), 1u);
  // The port comes from the relayed offer, because the fixture connects to A directly in place of
  // B.
  const int port = std::stoi(offers[0]["inner"]["body"]["service_addr"][0]["port"].asString());
  // Lets the fixture play a receiver with the given uid and returns what it got for each block.
  // `finish` false makes it leave without the closing notice, as a client that vanished would.
  auto fetch = [&](int uid, int blocks, bool finish) {
    Json::Value f;
    f["op"] = "peer-fetch";
    f["port"] = port;
    f["fileUrl"] = "fetch-1";
    f["blockSize"] = 200000;
    f["blockCount"] = blocks;
    f["uid"] = uid;
    f["noFinish"] = !finish;
    // Taken before the command, so that the second call does not find the result of the first.
    const size_t mark = s_.server().EventCount();
    EXPECT_EQ(s_.server().Control(f)["event"].asString(), "ok");
    size_t from = mark;
    auto fetched = s_.server().WaitEvent(ChatServerProcess::Named("peer-fetched"),
                                         std::chrono::milliseconds(ScaledMs(10000)), &from);
    // A null value after a timeout has no blocks, so the size checks that follow fail instead of
    // passing by accident.
    return fetched ? *fetched : Json::Value();
  };
  // A third user gets "host user cancel!" for every block; A's transfer is as it was.
  const Json::Value stranger = fetch(kStranger, 2, false);
  ASSERT_EQ(stranger["blocks"].size(), 2u) << stranger;
  for (const auto& block : stranger["blocks"]) {
    EXPECT_EQ(block["retCode"].asInt(), -107);
    EXPECT_EQ(block["retMessage"].asString(), "host user cancel!");
  }
  // Indexes past the file are refused by the peer itself.
  // B's uid fetches one block and leaves: the send ends with -113 once the
  // link stayed closed (1.5 s here), without any further request.
  const Json::Value one = fetch(kUidB, 1, false);
  // The stranger's attempt did not use up or end the transfer: the rightful peer still gets its
  // block with a correct check value.
  ASSERT_EQ(one["blocks"].size(), 1u) << one;
  EXPECT_EQ(one["blocks"][0]["retCode"].asInt(), 0);
  EXPECT_TRUE(one["blocks"][0]["checkOk"].asBool());
  // B's link is gone and no finish notice came, so A has nothing but the elapsed time to conclude
  // from.
  const Json::Value end = Next(*a, Notice(50005, "fetch-1"));
  EXPECT_EQ(end["code"].asInt(), -113) << a->Transcript();
  EXPECT_EQ(end["direction"].asInt(), 0);
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, AReceiverChecksWhatASenderServes) {
  auto b = StartB();
  const std::string good = work_ + "/served.bin";
  // 400,001 bytes make two full blocks and a third of a single byte, so the short last block is
  // covered as well.
  orvtest::WriteFile(good, orvtest::RandomBytes(400001, 9));
  // The same size with other content, so an offer with this file's digest differs from the served
  // file in the digest alone.
  orvtest::WriteFile(work_ + "/other.bin", orvtest::RandomBytes(400001, 10));
  struct Case {
    std::string name;
    Json::Value faults;
    bool wrong_md5;
    bool dead_entries_first;
    int code;       // B's end
    int told;       // the notice A would get on the link
  };
  // The keys are block indexes: block 1 gets a wrong check value, and block 2, the last, comes
  // short.
  Json::Value bad_check;
  bad_check["1"] = "badCheck";
  Json::Value short_block;
  short_block["2"] = "short";
  // The last two columns differ for a wrong digest: B ends with -112, while the sender is told
  // -109 as for any other bad data.
  const std::vector<Case> cases = {
      {"whole", Json::Value(), false, true, 0, 0},
      {"badcheck", bad_check, false, false, -109, -109},
      {"short", short_block, false, false, -109, -109},
      {"wrongmd5", Json::Value(), true, false, -112, -109},
  };
  for (const Case& c : cases) {
    const std::string url = "served-" + c.name;
    const int port = PeerServe(good, url, c.faults);
    ASSERT_GT(port, 0);
    Json::Value addresses(Json::arrayValue);
    // The reachable address is appended after these, so the receive succeeds only if the bad
    // entries neither end it nor crash it.
    if (c.dead_entries_first) {
      addresses.append(Address("127.0.0.2", "1"));         // nothing listens there
      addresses.append(Address("not-an-ip", "40000"));     // skipped
      addresses.append(Address("127.0.0.1", "port"));      // skipped
      addresses.append(Address("127.0.0.1", "70000"));     // skipped
    }
    addresses.append(Address("127.0.0.1", std::to_string(port)));
    OfferToB(url, 400001, Md5Of(c.wrong_md5 ? work_ + "/other.bin" : good), addresses);
    const Json::Value offer = Next(*b, Notice(50001, url));
    ASSERT_FALSE(offer.isNull()) << b->Transcript();
    EXPECT_EQ(offer["name"].asString(), "../../x.bin");
    const std::string folder = work_ + "/" + c.name + "/";
    const Json::Value accepted = Command(*b, "p2p accept " + url + " " + folder, "p2p accept");
    ASSERT_EQ(accepted["code"].asInt(), 0) << b->Transcript();
    const std::string out = folder + "x.bin";  // the offered name, made safe
    EXPECT_EQ(accepted["path"].asString(), out);
    EXPECT_EQ(Next(*b, JobEnd(accepted))["code"].asInt(), c.code) << c.name << "\n" << b->Transcript();
    EXPECT_EQ(Next(*b, Notice(50005, url))["code"].asInt(), c.code) << c.name;
    size_t from = 0;
    // Searching from the first event on is fine here, since each case has its own URL and the
    // predicate compares it.
    auto finish = s_.server().WaitEvent(
        [&](const Json::Value& e) { return e["event"] == "peer-finish" && e["notice"]["file_url"] == url; },
        std::chrono::milliseconds(ScaledMs(5000)), &from);
    ASSERT_TRUE(finish) << c.name;
    EXPECT_EQ((*finish)["notice"]["ret_code"].asInt(), c.told) << c.name;
    EXPECT_EQ((*finish)["notice"]["requestor"].asInt(), 1) << c.name;
    if (c.code == 0) {
      EXPECT_TRUE(orvtest::ReadFile(out) == orvtest::ReadFile(good)) << c.name;
      const auto requests = s_.server().Events([](const Json::Value& e) { return e["event"] == "peer-request"; });
      // The file has three blocks, and each needs at least one request.
      ASSERT_GE(requests.size(), 3u);
    }
    // All blocks passed their own checks and just the digest of the whole is wrong. Nothing may be
    // kept, or a later receive would resume from this content and fail in the same way.
    if (c.wrong_md5) {
      EXPECT_FALSE(Exists(out));
      EXPECT_FALSE(Exists(out + ".tmp"));
      EXPECT_FALSE(Exists(out + ".cfg"));
    }
  }
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, OffersWithSizesThisClientWouldNeverSendAreRefused) {
  auto b = StartB();
  struct Case {
    int64_t size;
    int64_t count;
  };
  size_t from = 0;
  // An empty file, a block count of 7 where 1,048,576 bytes give 6, and a negative size. The
  // offered digest and the empty address list play no part, as the offer is turned down before
  // anything is fetched.
  for (const Case c : {Case{0, 0}, Case{1048576, 7}, Case{-5, 1}}) {
    const std::string url = "sizes-" + std::to_string(c.size) + "-" + std::to_string(c.count);
    OfferToB(url, c.size, "AAAA", Json::Value(Json::arrayValue), c.count);
    // B answers -995 and tells the sender -109 as the receiver.
    auto answer = s_.server().WaitEvent(
        [](const Json::Value& e) { return e["event"] == "relay-miss" && e["inner"]["cmd"] == 50002; },
        std::chrono::milliseconds(ScaledMs(5000)), &from);
    // The offer came from a uid without a client, so B's answer cannot be delivered and appears as
    // a relay-miss. The cursor goes on from case to case, so each one finds its own answer.
    ASSERT_TRUE(answer) << url;
    EXPECT_EQ((*answer)["inner"]["body"]["ret_code"].asInt(), -995) << url;
    const auto notices = Relayed(50005, url);
    ASSERT_EQ(notices.size(), 1u) << url;
    EXPECT_EQ(notices[0]["inner"]["body"]["requestor"].asInt(), 1);
    EXPECT_EQ(notices[0]["inner"]["body"]["ret_code"].asInt(), -109);
  }
  // A wait that runs out is the expected result: an offer that was refused must not have been
  // shown to the user either.
  const Json::Value waited = Command(*b, "wait 50001 --timeout 1", "wait");
  EXPECT_NE(waited["code"].asInt(), 0) << "no offer reached the user";
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, AnInterruptedReceiveResumesAtTheFirstMissingBlock) {
  auto b = StartB();
  const std::string file = work_ + "/resume.bin";
  orvtest::WriteFile(file, orvtest::RandomBytes(2000000, 11));
  const std::string out = work_ + "/in/resume.bin";
  Json::Value fault;
  // Blocks 0 to 4 arrive before the fault, which leaves 1,000,000 bytes on disk.
  fault["5"] = "error";
  // The first run stops at block 5 (the peer's error); its state stays.
  int port = PeerServe(file, "resume-1", fault);
  OfferToB("resume-1", 2000000, Md5Of(file), Local(port));
  ASSERT_FALSE(Next(*b, Notice(50001, "resume-1")).isNull()) << b->Transcript();
  Json::Value accepted = Command(*b, "p2p accept resume-1 " + out, "p2p accept");
  // The state files checked next are what a later run needs, so this kind of end must not remove
  // them, unlike a wrong digest.
  EXPECT_EQ(Next(*b, JobEnd(accepted))["code"].asInt(), -101) << b->Transcript();
  EXPECT_TRUE(Exists(out + ".cfg"));
  EXPECT_TRUE(Exists(out + ".tmp"));
  // Both runs use one URL, so UntilFinish would otherwise return the kept reports of the first run
  // and stop at its 50005.
  lines_.Kept(*b).clear();  // the first run's reports
  // Offered again (the same URL): the blocks kept are verified and skipped.
  const size_t mark = s_.server().EventCount();
  port = PeerServe(file, "resume-1");
  OfferToB("resume-1", 2000000, Md5Of(file), Local(port));
  ASSERT_FALSE(Next(*b, Notice(50001, "resume-1")).isNull()) << b->Transcript();
  accepted = Command(*b, "p2p accept resume-1 " + out, "p2p accept");
  const std::vector<Json::Value> got = UntilFinish(*b, "resume-1");
  ASSERT_GE(got.size(), 2u) << b->Transcript();
  // Five kept blocks of 200,000 bytes. The count starts there and not at 0, while `first` is still
  // set because this is the first report of this run.
  EXPECT_EQ(got.front()["done"].asInt64(), 1000000);
  EXPECT_EQ(got.front()["first"].asInt(), 1);
  EXPECT_EQ(got.back()["code"].asInt(), 0) << b->Transcript();
  EXPECT_TRUE(orvtest::ReadFile(out) == orvtest::ReadFile(file));
  size_t from = mark;
  // Starts at the mark, so this is the first request of the second run and not one from the first.
  auto request = s_.server().WaitEvent(ChatServerProcess::Named("peer-request"), std::chrono::milliseconds(1000), &from);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["index"].asInt(), 5);
  // The offset follows from the index: 5 × 200,000.
  EXPECT_EQ((*request)["offset"].asInt64(), 1000000);
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, ALinkCutMidwayIsTriedAgainEveryHalfSecondAndTheReceiveGoesOnAfterItsRestore) {
  auto b = StartB();
  const std::string file = work_ + "/cut.bin";
  orvtest::WriteFile(file, orvtest::RandomBytes(2000000, 13));
  const std::string out = work_ + "/in/cut.bin";
  // Cut inside block 3 (each block is 200,000 bytes and a frame's header).
  const int proxy = Proxy(PeerServe(file, "cut-1"), 700000);
  ASSERT_GT(proxy, 0);
  // Taken before the offer, so that no event of the proxy can slip by. The waits for the cut and
  // for the tries move the same cursor on.
  size_t cursor = s_.server().EventCount();
  OfferToB("cut-1", 2000000, Md5Of(file), Local(proxy));
  ASSERT_FALSE(Next(*b, Notice(50001, "cut-1")).isNull()) << b->Transcript();
  const Json::Value accepted = Command(*b, "p2p accept cut-1 " + out, "p2p accept");
  ASSERT_EQ(accepted["code"].asInt(), 0) << b->Transcript();
  ASSERT_TRUE(s_.server().WaitEvent(ChatServerProcess::Named("proxy-cut"), std::chrono::milliseconds(ScaledMs(20000)),
                                    &cursor));
  // Three blocks take 600,000 bytes and their headers, so the limit of 700,000 falls into block 3,
  // which was asked for but did not arrive whole.
  const int cut_block = LastRequestedBlock();
  EXPECT_EQ(cut_block, 3);
  // B comes back each pause (500 ms) while the link stays cut.
  std::vector<int64_t> tries;
  // Four tries give three gaps to measure.
  for (int i = 0; i < 4; ++i) {
    auto turned = s_.server().WaitEvent(ChatServerProcess::Named("proxy-turned-away"),
                                        std::chrono::milliseconds(ScaledMs(5000)), &cursor);
    ASSERT_TRUE(turned) << "try " << i << "\n" << b->Transcript();
    tries.push_back((*turned)["atMs"].asInt64());
  }
  int64_t shortest = INT64_MAX;
  for (size_t i = 1; i < tries.size(); ++i) {
    // The pause is 500 ms. The 50 ms of slack allow for the difference between when B waits and
    // when the proxy sees the connection.
    EXPECT_GE(tries[i] - tries[i - 1], 450) << "try " << i;
    shortest = std::min(shortest, tries[i] - tries[i - 1]);
  }
  // One gap near the pause is enough. A busy machine can stretch single gaps, so an upper limit on
  // each would fail without cause.
  EXPECT_LT(shortest, ScaledMs(1500)) << "no try near the pause";
  ASSERT_TRUE(ProxyOp("proxy-restore", proxy));
  const std::vector<Json::Value> got = UntilFinish(*b, "cut-1");
  ASSERT_FALSE(got.empty()) << b->Transcript();
  EXPECT_EQ(got.back()["type"].asInt(), 50005);
  EXPECT_EQ(got.back()["code"].asInt(), 0) << b->Transcript();
  // One and the same job lives through the cut; the user does not have to accept the offer again.
  EXPECT_EQ(Next(*b, JobEnd(accepted))["code"].asInt(), 0);
  EXPECT_TRUE(orvtest::ReadFile(out) == orvtest::ReadFile(file));
  // After the restore the cut block was asked again, and nothing before it.
  const auto asked = s_.server().Events(ChatServerProcess::Named("peer-request"));
  std::vector<int> indexes;
  for (const auto& e : asked) indexes.push_back(e["index"].asInt());
  // Index 3 appears twice, once before the cut and once after the restore. A second 0, 1 or 2
  // would mean that finished blocks were fetched again.
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}));
  Command(*b, "quit", "quit");
}

TEST_F(DirectEndToEnd, AReceiverKilledMidwayResumesInItsNextRunAtTheFirstMissingBlock) {
  auto b = StartB();
  const std::string file = work_ + "/killed.bin";
  orvtest::WriteFile(file, orvtest::RandomBytes(2000000, 17));
  const std::string out = work_ + "/in/killed.bin";
  // The link stops inside block 3, and B is killed while it tries again.
  const int proxy = Proxy(PeerServe(file, "kill-1"), 700000);
  size_t cursor = s_.server().EventCount();
  OfferToB("kill-1", 2000000, Md5Of(file), Local(proxy));
  ASSERT_FALSE(Next(*b, Notice(50001, "kill-1")).isNull()) << b->Transcript();
  ASSERT_EQ(Command(*b, "p2p accept kill-1 " + out, "p2p accept")["code"].asInt(), 0) << b->Transcript();
  // The first try that is turned away shows that B has noticed the cut and is between attempts.
  ASSERT_TRUE(s_.server().WaitEvent(ChatServerProcess::Named("proxy-turned-away"),
                                    std::chrono::milliseconds(ScaledMs(20000)), &cursor));
  const int missing = LastRequestedBlock();
  // At least one block must have been finished, otherwise the resume below would look the same as
  // a fresh start.
  ASSERT_GT(missing, 0);
  // SIGKILL leaves no time to save anything, so what the next run finds must have been written
  // while the blocks came in.
  b->Signal(SIGKILL);
  int code = 0;
  ASSERT_TRUE(b->WaitExit(ScaledMs(5000), &code));
  EXPECT_TRUE(Exists(out + ".cfg"));
  EXPECT_TRUE(Exists(out + ".tmp"));

  // The next run, offered the same URL, takes the kept blocks as they are.
  lines_.Forget(*b);
  // The old process object goes first, since the next client uses the same home. Its kept lines
  // were dropped before that, while the object still existed.
  b.reset();
  // The new sign-in also makes this the last signed-in link, which is where OfferToB sends.
  b = StartB();
  const size_t mark = s_.server().EventCount();
  // Served without the proxy this time, so nothing cuts the link again.
  OfferToB("kill-1", 2000000, Md5Of(file), Local(PeerServe(file, "kill-1")));
  ASSERT_FALSE(Next(*b, Notice(50001, "kill-1")).isNull()) << b->Transcript();
  ASSERT_EQ(Command(*b, "p2p accept kill-1 " + out, "p2p accept")["code"].asInt(), 0) << b->Transcript();
  const std::vector<Json::Value> got = UntilFinish(*b, "kill-1");
  ASSERT_GE(got.size(), 2u) << b->Transcript();
  // With block 3 missing, the first report stands at 600,000 bytes.
  EXPECT_EQ(got.front()["done"].asInt64(), missing * 200000LL);
  EXPECT_EQ(got.back()["code"].asInt(), 0) << b->Transcript();
  EXPECT_TRUE(orvtest::ReadFile(out) == orvtest::ReadFile(file));
  EXPECT_FALSE(Exists(out + ".cfg"));
  size_t from = mark;
  auto first = s_.server().WaitEvent(ChatServerProcess::Named("peer-request"), std::chrono::milliseconds(1000), &from);
  ASSERT_TRUE(first);
  // The kept blocks are not asked for again; the first request of this run is for the block that
  // was missing.
  EXPECT_EQ((*first)["index"].asInt(), missing);
  Command(*b, "quit", "quit");
}

}  // namespace

namespace {

// The same two clients with the object-store fixture, for an offer turned to it.
class DirectWithStore : public DirectEndToEnd {
 protected:
  // Adds the object store to the base set-up, which must run first because it creates `home_b_`
  // and the server's accounts.
  void SetUp() override {
    DirectEndToEnd::SetUp();
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    ASSERT_TRUE(s_.LoadObjectStoreToken());
    // Set in a first run, read at the next start.
    for (const std::string& home : {s_.home(), home_b_}) {
      // This client gets no account and does not sign in; it just stores the settings in its home.
      CliProcess cli(ORV_CLI_BIN, {"--home", home});
      for (const auto& [key, value] : std::map<std::string, std::string>{
               {"OSS_ENDPOINT", oss_.endpoint()}, {"OSS_CA_FILE", oss_.ca_file()}, {"OSS_PATH_STYLE", "1"}}) {
        ASSERT_EQ(Command(cli, "config set " + key + " " + value, "config set")["code"].asInt(), 0)
            << cli.Transcript();
      }
      // The client is ended before the next one is started on the same home, so the values are in
      // place when StartA and StartB read them.
      Command(cli, "quit", "quit");
    }
  }
  orvtest::OssFixture oss_;
};

// The offer is delivered first and turned afterwards. B loses the direct offer, A uploads the same
// file under the same URL, and B fetches it like an ordinary file message.
TEST_F(DirectWithStore, AnOfferTurnedAfterDeliveryReachesTheReceiverThroughTheObjectStore) {
  const std::string bytes = orvtest::RandomBytes(1200000, 12);
  orvtest::WriteFile(work_ + "/turn.bin", bytes);
  auto a = StartA();
  auto b = StartB();
  const Json::Value sent = Command(*a, "p2p send @1002 " + work_ + "/turn.bin --url turn-1", "p2p send");
  ASSERT_FALSE(Next(*b, Notice(50001, "turn-1")).isNull()) << b->Transcript();
  ASSERT_EQ(Next(*a, JobEnd(sent))["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(Command(*a, "p2p turn turn-1", "p2p turn")["code"].asInt(), 0) << a->Transcript();
  // B's offer ends as turned (-111); A's file goes up as a type-5 message.
  EXPECT_EQ(Next(*b, Notice(50005, "turn-1"))["code"].asInt(), -111) << b->Transcript();
  // The turn gives A no end of its own for the direct transfer, so the first 50005 with this URL
  // is that of the upload; transfer_type 1 confirms it.
  const Json::Value up = Next(*a, Notice(50005, "turn-1"), 30000);
  EXPECT_EQ(up["code"].asInt(), 0) << a->Transcript();
  EXPECT_EQ(up["transfer_type"].asInt(), 1);
  // The content's URL is compared as well, so a message about another file cannot match.
  const Json::Value pushed = Next(*b, [](const Json::Value& v) {
    return v["type"].asInt() == 1101 && v["message"]["msg_type"].asInt() == 5 &&
           v["message"]["contents"][0]["file_url"].asString() == "turn-1";
  });
  ASSERT_FALSE(pushed.isNull()) << b->Transcript();
  // `file get` names a message by its id and its unsent sequence number, joined by a colon.
  const std::string key = std::to_string(pushed["message"]["msg_id"].asInt()) + ":" +
                          std::to_string(pushed["message"]["msg_unsent_seq"].asInt());
  const std::string out = work_ + "/in/turn.bin";
  ASSERT_EQ(Command(*b, "file get @1001 " + key + " turn-1 " + out + " 1200000", "file get")["code"].asInt(), 0)
      << b->Transcript();
  // B already received a 50005 for this URL when the offer was turned. The transfer type keeps
  // that one apart from the end of the download.
  const Json::Value got = Next(*b, [](const Json::Value& v) {
    return v["type"].asInt() == 50005 && v["url"].asString() == "turn-1" && v["transfer_type"].asInt() == 1;
  }, 30000);
  EXPECT_EQ(got["code"].asInt(), 0) << b->Transcript();
  EXPECT_TRUE(orvtest::ReadFile(out) == bytes);
  const auto notices = Relayed(50005, "turn-1");
  // The upload and the download add no notice to the relay: the turn's own -111 from the sender
  // remains the single one.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["inner"]["body"]["requestor"].asInt(), 0);
  EXPECT_EQ(notices[0]["inner"]["body"]["ret_code"].asInt(), -111);
  Command(*a, "quit", "quit");
  Command(*b, "quit", "quit");
}

}  // namespace
