// Chat windows of orvane-cli --facade against the chat-server and
// object-store fixtures: two drivers A and B signed in on fresh homes, the
// session rows of the login's refresh, a text with an emotion and a picture
// sent by A, shown once in B's open
// window, an older history page with its picture (missing), and a
// closed window that only moves the session list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "cli_commands.h"
#include "cli_process.h"
#include "oss_fixture.h"
#include "oss_test_support.h"
#include "support/chat_server_process.h"

namespace {

namespace fs = std::filesystem;
using protocol_test::ChatServerProcess;
using testing_support::CliProcess;

constexpr char kAccountA[] = "13800000042";
constexpr char kAccountB[] = "13800000043";
constexpr char kPassword[] = "Vq9-facade-messages";
constexpr int kUidA = 1042;
constexpr int kUidB = 1043;
constexpr int kSession = 3001;

int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 5 : ms; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

orvtest::OssFixtureOptions OssOptions() {
  orvtest::OssFixtureOptions o;
  o.cname_bucket = "orv-session";
  return o;
}

class FacadeMessages : public ::testing::Test {
 protected:
  FacadeMessages() : oss_(OssOptions()) {}
  void SetUp() override {
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_facade_messages_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    Json::Value accounts;
    accounts["op"] = "accounts";
    for (const auto& [account, uid] : {std::make_pair(kAccountA, kUidA), std::make_pair(kAccountB, kUidB)}) {
      Json::Value& a = accounts["accounts"][account];
      a["digest"] = cli::MakePasswordDigest(cli::kDefaultPasswordSalt, kPassword);
      a["uid"] = uid;
      a["name"] = uid == kUidA ? "Alice" : "Bob";
      Json::Value company;
      company["cid"] = 7;
      company["short_name"] = "Seven";
      company["is_admin"] = 0;
      a["companies"].append(company);
    }
    ASSERT_EQ(server_.Control(accounts)["event"].asString(), "ok");
    // Twelve messages a minute apart, then a picture whose object is gone:
    // the first page and an older one.
    Json::Value load;
    load["op"] = "chat.load";
    Json::Value session;
    session["session_id"] = kSession;
    session["session_type"] = 1;
    session["members"].append(kUidA);
    session["members"].append(kUidB);
    const int64_t start = 1700000000000;
    for (int i = 0; i < 12; ++i) {
      Json::Value m;
      m["from_id"] = i % 2 == 0 ? kUidA : kUidB;
      m["msg_type"] = 1;
      m["msg_content"] = "old " + std::to_string(i);
      m["msg_time"] = std::to_string(start + i * 60000);
      session["messages"].append(m);
    }
    Json::Value picture;
    picture["from_id"] = kUidA;
    picture["msg_type"] = 4;
    picture["msg_content"] = R"([{"type":"4","image_url":"gone.png","file_size":10}])";
    picture["msg_time"] = std::to_string(start + 12 * 60000);
    session["messages"].append(picture);
    load["data"]["sessions"].append(session);
    Json::Value& token = load["data"]["token"];
    token["accessKeyId"] = "test-id";
    token["accessKeySecret"] = "test-secret";
    token["securityToken"] = "test-token";
    token["expire_seconds"] = "3600";
    ASSERT_EQ(server_.Control(load)["event"].asString(), "ok");
    fixtures_ = root_ + "/work";
    fs::create_directories(fixtures_);
    orvtest::WriteFile(fixtures_ + "/emotions", "[smile] " + fixtures_ + "/smile.gif\n");
    orvtest::WriteFile(fixtures_ + "/P.PNG", orvtest::RandomBytes(3000, 9));
  }
  void TearDown() override {
    drivers_.clear();  // each ends the process it started
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A driver on home `name` with its own runtime folder, initialised and
  // signed in; the login's result read.
  CliProcess& Start(const std::string& name, const char* account) {
    const std::string home = root_ + "/" + name;
    fs::create_directories(home + "/run");
    ::chmod((home + "/run").c_str(), 0700);
    const std::string password = kPassword;
    drivers_.push_back(std::make_unique<CliProcess>(
        ORV_CLI_BIN, std::vector<std::string>{"--facade", "--home", home}, &password, nullptr,
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + home + "/run", "TZ=:/etc/localtime"}, home + ".err"));
    CliProcess& cli = *drivers_.back();
    EXPECT_TRUE(cli.started());
    int id = 0;
    for (const std::string& line :
         {"config set OSS_ENDPOINT " + oss_.endpoint(), "config set OSS_IMAGE_CNAME " + oss_.image_cname(),
          "config set OSS_CA_FILE " + oss_.ca_file(), std::string("config set OSS_PATH_STYLE 1"),
          std::string("config set CLIENT_REQUEST_TIMEOUT_MS 3000")}) {
      cli.Send(line);
      ++id;
    }
    cli.Send("init --server 127.0.0.1 --port " + std::to_string(server_.Port("serverlist")) + " --emotions " +
             fixtures_ + "/emotions --resources " + fixtures_ + "/res/");
    Json::Value line;
    EXPECT_TRUE(Result(cli, ++id, &line)) << cli.Transcript();
    EXPECT_EQ(line["code"].asInt(), 0) << cli.Transcript();
    cli.Send(std::string("login ") + account + " --password-fd 3");
    EXPECT_TRUE(Result(cli, ++id, &line, 30000, "login")) << cli.Transcript();
    EXPECT_EQ(line["code"].asInt(), 0) << cli.Transcript();
    next_id_[&cli] = id + 1;
    return cli;
  }
  // Sends a command; its id.
  int Send(CliProcess& cli, const std::string& line) {
    cli.Send(line);
    return next_id_[&cli]++;
  }
  static bool NextLine(CliProcess& cli, const std::function<bool(const Json::Value&)>& match, Json::Value* out,
                       int timeout_ms = 20000) {
    const int64_t until = NowMs() + Scaled(timeout_ms);
    while (NowMs() < until) {
      if (!cli.ReadJson(*out, static_cast<int>(until - NowMs()))) return false;
      if (match(*out)) return true;
    }
    return false;
  }
  // The result of command `id` (named `command`, when given: a command may
  // print further results before its own).
  static bool Result(CliProcess& cli, int id, Json::Value* out, int timeout_ms = 20000, const char* command = nullptr) {
    return NextLine(
        cli,
        [id, command](const Json::Value& l) {
          return l["event"].asString() == "result" && l["id"].asInt() == id &&
                 (command == nullptr || l["command"].asString() == command);
        },
        out, timeout_ms);
  }
  static bool SlotThreeWith(CliProcess& cli, const std::string& key, Json::Value* out, int timeout_ms = 20000) {
    return NextLine(
        cli,
        [&](const Json::Value& l) {
          if (l["event"].asString() != "slot" || l["slot"].asInt() != 3) return false;
          for (const Json::Value& item : l["items"])
            if (item["key"].asString() == key) return true;
          return false;
        },
        out, timeout_ms);
  }
  std::vector<Json::Value> SentMessages() {
    const Json::Value answer = server_.Control(R"({"op":"chat.requests","cmdid":1101})");
    std::vector<Json::Value> out;
    for (const Json::Value& r : answer["requests"]) out.push_back(r);
    return out;
  }
  static std::vector<std::string> Texts(const Json::Value& messages) {
    std::vector<std::string> out;
    for (const Json::Value& m : messages)
      if (m["local"].asString().rfind("msg-", 0) == 0)  // not a time separator
        for (const Json::Value& p : m["parts"])
        if (p["kind"].asInt() == 1) out.push_back(p["text"].asString());
    return out;
  }

  orvtest::OssFixture oss_;
  ChatServerProcess server_;
  std::string root_;
  std::string fixtures_;
  std::vector<std::unique_ptr<CliProcess>> drivers_;
  std::map<CliProcess*, int> next_id_;
};

TEST_F(FacadeMessages, ASentMessageIsEchoedShownOnceAndHistoryPagesComeInFront) {
  CliProcess& a = Start("a", kAccountA);
  CliProcess& b = Start("b", kAccountB);
  Json::Value line;
  // The login's refresh reaches slot 3 with the fixture's session.
  ASSERT_TRUE(SlotThreeWith(a, "1_" + std::to_string(kUidB), &line)) << a.Transcript();
  ASSERT_TRUE(SlotThreeWith(b, "1_" + std::to_string(kUidA), &line)) << b.Transcript();

  // The pages reach the manager from jobs of their own, so a page's line can
  // come before or after its command's result. The open's first page reads
  // the store on such a job; when the history page's server fetch fills the
  // store before that read runs, the first page (the 13 unread: 12 texts and
  // the picture) is shown too, before or after. A first page read before
  // shows nothing.
  std::vector<std::string> texts;
  Json::Value older;
  auto take_page = [&](const Json::Value& l) {
    if (!older.isNull() || l["event"].asString() != "manager" || l["call"].asString() != "AddMessages") return;
    EXPECT_TRUE(l["history"].asBool());
    const std::vector<std::string> shown = Texts(l["messages"]);
    if (shown.empty() || shown.size() == 12u) return;
    texts = shown;
    older = l;
  };
  auto result_taking_pages = [&](int command) {
    return NextLine(
        b,
        [&](const Json::Value& l) {
          take_page(l);
          return l["event"].asString() == "result" && l["id"].asInt() == command;
        },
        &line);
  };
  // B opens its window; the first page comes from the store alone, which
  // holds none of the fixture's messages yet.
  int id = Send(b, "open @" + std::to_string(kUidA));
  ASSERT_TRUE(result_taking_pages(id)) << b.Transcript();
  ASSERT_EQ(line["code"].asInt(), 0) << b.Transcript();
  // As many as the session has unread (the fixture's 13), at least 3, at most 20.
  EXPECT_EQ(line["count"].asInt(), 13);
  // An older page, from the store and the server: the newest ten.
  id = Send(b, "history @" + std::to_string(kUidA) + " --method 3 --ref 0:0");
  ASSERT_TRUE(result_taking_pages(id)) << b.Transcript();
  ASSERT_EQ(line["code"].asInt(), 0) << b.Transcript();
  if (older.isNull()) {
    ASSERT_TRUE(NextLine(b, [&](const Json::Value& l) { take_page(l); return !older.isNull(); }, &line))
        << b.Transcript();
  }
  ASSERT_EQ(texts.size(), 9u) << older.toStyledString();  // and the picture
  EXPECT_EQ(texts.front(), "old 3");
  EXPECT_EQ(texts.back(), "old 11");

  // A opens and sends a text with an emotion and a picture.
  id = Send(a, "open @" + std::to_string(kUidB));
  ASSERT_TRUE(Result(a, id, &line)) << a.Transcript();
  ASSERT_EQ(line["code"].asInt(), 0) << a.Transcript();
  id = Send(a, "send @" + std::to_string(kUidB) + " hi[smile]there --image " + fixtures_ + "/P.PNG");
  ASSERT_TRUE(NextLine(
      a,
      [](const Json::Value& l) {
        return l["event"].asString() == "manager" && l["call"].asString() == "AddMessages" && !l["history"].asBool();
      },
      &line))
      << a.Transcript();
  ASSERT_EQ(line["messages"].size(), 1u) << line.toStyledString();
  const std::string local = line["messages"][0]["local"].asString();
  EXPECT_EQ(local.rfind("msg-", 0), 0u);
  EXPECT_EQ(line["messages"][0]["state"].asInt(), 3);
  // What travelled: the bare text and the picture under its lower-case name.
  std::string image_url;
  std::vector<Json::Value> sent;
  for (const int64_t until = NowMs() + Scaled(30000); sent.empty() && NowMs() < until;) {
    sent = SentMessages();
    if (sent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const Json::Value& r : sent) {
    Json::Value contents;
    std::string why;
    Json::CharReaderBuilder reader;
    const std::string text = r["body"]["msg_content"].asString();
    ASSERT_TRUE(std::unique_ptr<Json::CharReader>(reader.newCharReader())
                    ->parse(text.data(), text.data() + text.size(), &contents, &why))
        << text;
    for (const Json::Value& c : contents) {
      if (c["type"].asString() == "1") {
        EXPECT_EQ(c["text"].asString(), "hi[smile]there");
      }
      if (c.isMember("image_url")) image_url = c["image_url"].asString();
    }
  }
  ASSERT_FALSE(image_url.empty()) << server_.Control(R"({"op":"chat.requests","cmdid":1101})").toStyledString();
  EXPECT_EQ(image_url.size(), 36u + 4u) << image_url;
  EXPECT_EQ(image_url.substr(image_url.size() - 4), ".png");
  for (char c : image_url) EXPECT_FALSE(c >= 'A' && c <= 'Z') << image_url;
  bool uploaded = false;
  for (const Json::Value& r : oss_.Requests())
    uploaded = uploaded || (r["method"].asString() == "PUT" &&
                            r["key"].asString().find(image_url) != std::string::npos);
  EXPECT_TRUE(uploaded) << "the object store got no " << image_url;

  // B's open window shows it once, with its text and its picture.
  ASSERT_TRUE(NextLine(
      b,
      [](const Json::Value& l) {
        return l["event"].asString() == "manager" && l["call"].asString() == "AddMessages" && !l["history"].asBool();
      },
      &line, 30000))
      << b.Transcript();
  const Json::Value& shown = line["messages"][line["messages"].size() - 1];
  EXPECT_EQ(shown["from"].asInt(), kUidA);
  EXPECT_FALSE(shown["mine"].asBool());
  ASSERT_GE(shown["parts"].size(), 2u) << line.toStyledString();

  // With B's window closed, A's next message only moves B's session list.
  id = Send(b, "close @" + std::to_string(kUidA));
  ASSERT_TRUE(Result(b, id, &line)) << b.Transcript();
  ASSERT_EQ(line["code"].asInt(), 0);
  id = Send(a, "send @" + std::to_string(kUidB) + " again");
  bool shown_closed = false;
  ASSERT_TRUE(NextLine(
      b,
      [&](const Json::Value& l) {
        if (l["event"].asString() == "manager" && l["call"].asString() == "AddMessages") shown_closed = true;
        if (l["event"].asString() != "slot" || l["slot"].asInt() != 3) return false;
        for (const Json::Value& item : l["items"])
          if (item["key"].asString() == "1_" + std::to_string(kUidA)) return true;
        return false;
      },
      &line, 30000))
      << b.Transcript();
  EXPECT_FALSE(shown_closed) << b.Transcript();

  // The first page's picture was not in the store: shown as failed.
  const std::string& told = b.Transcript();
  const size_t image = told.find(R"("call":"UpdateImage")");
  ASSERT_NE(image, std::string::npos) << told;
  EXPECT_NE(told.find("image_failed.png", image), std::string::npos) << told;
}

}  // namespace
