// The own profile through orvane-cli against the chat-server fixture and the
// object-store fixture: the object store configured with `config set` in a
// first run, then a head image and a position (the PUT under the signed-in
// uid, command 17, the records here and at the server, one 11007), the words
// the command refuses, and a new password that the next sign-in takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "client_session.h"
#include "oss_fixture.h"
#include "store/database_util.h"

namespace {

using testing_support::ClientSession;
using testing_support::CliProcess;
using testing_support::ScaledMs;

constexpr char kNewPassword[] = "another secret";

constexpr char kDataSet[] = R"({"op":"chat.load","data":{"sessions":[],
  "organizations":[{"company":{"cid":7,"full_name":"Demo Company","short_name":"Demo","update_time":"100"},
    "companyUser":[{"cid":7,"uid":1001,"username":"Demo User","position":"Developer","personal_sig":"hello",
      "update_time":"100"}]}],
  "token":{"accessKeyId":"test-id","accessKeySecret":"test-secret","securityToken":"test-token",
    "expire_seconds":"3600"}}})";

class ProfileEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    ASSERT_TRUE(s_.ok());
    ASSERT_EQ(s_.server().Control(kDataSet)["event"].asString(), "ok");
  }
  // Runs a command; the notifications before its result are kept.
  Json::Value Command(CliProcess& cli, const std::string& line, const std::string& verb) {
    cli.Send(line);
    Json::Value v;
    for (;;) {
      if (!cli.ReadJson(v, ScaledMs(20000))) return Json::Value();
      if (v["event"].asString() == "notification") notifications_.push_back(v);
      if (v["event"].asString() == "result" && v["command"].asString() == verb) return v;
    }
  }
  // The frames of a command the fixture received.
  std::vector<Json::Value> Requests(int cmdid) {
    std::vector<Json::Value> out;
    for (const auto& r : s_.server().Events(protocol_test::ChatServerProcess::Received(cmdid))) out.push_back(r);
    return out;
  }
  int Count(int type) {
    int n = 0;
    for (const auto& v : notifications_) n += v["type"].asInt() == type;
    return n;
  }

  orvtest::OssFixture oss_;
  ClientSession s_;
  std::vector<Json::Value> notifications_;
};

TEST_F(ProfileEndToEnd, HeadImagePositionAndANewPassword) {
  // The object store's settings are read at start: set in a first run.
  {
    auto first = s_.StartCli();
    EXPECT_EQ(Command(*first, "config set OSS_ENDPOINT " + oss_.endpoint(), "config set")["code"].asInt(), 0);
    EXPECT_EQ(Command(*first, "config set OSS_CA_FILE " + oss_.ca_file(), "config set")["code"].asInt(), 0);
    EXPECT_EQ(Command(*first, "quit", "quit")["code"].asInt(), 0);
    int code = -1;
    EXPECT_TRUE(first->WaitExit(ScaledMs(5000), &code));
  }
  const std::string image_path = s_.home() + "/face.PNG";
  const std::string image(3000, '\x89');
  std::ofstream(image_path, std::ios::binary) << image;

  const std::string new_password = kNewPassword;
  auto cli = s_.StartCli(testing_support::kPassword, &new_password);
  Json::Value login;
  ASSERT_TRUE(s_.SignIn(*cli, &login, "")) << cli->Transcript();
  // The refreshes the sign-in posted have run once this ends.
  ASSERT_EQ(Command(*cli, "sessions --net", "sessions")["code"].asInt(), 0) << cli->Transcript();
  notifications_.clear();

  const Json::Value set = Command(*cli, "profile set --position Team Lead --head " + image_path, "profile set");
  ASSERT_EQ(set["code"].asInt(), 0) << cli->Transcript();
  const std::string name = set["head_image"].asString();
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.png")))
      << name;
  // The PUT on the file-server bucket, under the signed-in uid.
  const auto puts = oss_.Requests();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0]["method"].asString(), "PUT");
  EXPECT_EQ(puts[0]["bucket"].asString(), "orv-file");
  EXPECT_EQ(puts[0]["key"].asString(), "1001/" + name);
  std::string stored;
  ASSERT_TRUE(oss_.ObjectBytes("orv-file", "1001/" + name, &stored));
  EXPECT_TRUE(stored == image);
  // Command 17 with the texts given, the head image by its name.
  const auto updates = Requests(17);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["body"]["uid"].asInt(), 1001);
  EXPECT_EQ(updates[0]["body"]["position"].asString(), "Team Lead");
  EXPECT_EQ(updates[0]["body"]["img_url"].asString(), name);
  EXPECT_FALSE(updates[0]["body"].isMember("personal_sig"));
  // One 11007 with the person of company 7.
  ASSERT_EQ(Count(11007), 1) << cli->Transcript();
  for (const auto& n : notifications_) {
    if (n["type"].asInt() != 11007) continue;
    ASSERT_EQ(n["nodes"].size(), 1u);
    EXPECT_EQ(n["nodes"][0]["kind"].asString(), "person");
    EXPECT_EQ(n["nodes"][0]["cid"].asInt(), 7);
  }
  // The record here.
  const Json::Value here = Command(*cli, "user 1001", "user");
  ASSERT_EQ(here["users"].size(), 1u) << cli->Transcript();
  EXPECT_EQ(here["users"][0]["position"].asString(), "Team Lead");
  EXPECT_EQ(here["users"][0]["personal_sig"].asString(), "hello");
  EXPECT_EQ(here["users"][0]["img_url"].asString(), name);
  // A whole fetch from the server takes its records as they are: the server kept the change.
  ASSERT_EQ(Command(*cli, "org 7", "org")["code"].asInt(), 0) << cli->Transcript();
  const Json::Value fetched = Command(*cli, "user 1001", "user");
  ASSERT_EQ(fetched["users"].size(), 1u);
  EXPECT_EQ(fetched["users"][0]["position"].asString(), "Team Lead");
  EXPECT_EQ(fetched["users"][0]["img_url"].asString(), name);

  // Refused: nothing travels.
  const struct {
    const char* line;
    int code;
  } refused[] = {
      {"profile set", -995},
      {"profile set Lead", -995},
      {"profile set --position", -995},
      {"profile set --name=", -995},
      {"profile set --nick x", -995},
      {"profile set --sig a --sig b", -995},
      {"profile set --head /nonexistent/face.png", -995},
      {"profile set --password-fd 0", -995},
      {"profile set --password-fd x", -995},
      {"profile set --phone 010-1234", -996},
  };
  for (const auto& r : refused) {
    const Json::Value v = Command(*cli, r.line, "profile set");
    EXPECT_EQ(v["code"].asInt(), r.code) << r.line << "\n" << cli->Transcript();
    EXPECT_FALSE(v["error"].asString().empty()) << r.line;
  }
  EXPECT_EQ(Requests(17).size(), 1u);

  // A new password: sent as its digest and kept as the saved one.
  const Json::Value password = Command(*cli, "profile set --password-fd 4", "profile set");
  ASSERT_EQ(password["code"].asInt(), 0) << cli->Transcript();
  const std::string digest = cli::MakePasswordDigest(cli::kDefaultPasswordSalt, kNewPassword);
  EXPECT_EQ(Requests(17).back()["body"]["password"].asString(), digest);
  EXPECT_EQ(cli->Transcript().find(digest), std::string::npos);
  EXPECT_EQ(cli->Transcript().find(kNewPassword), std::string::npos);
  EXPECT_EQ(Command(*cli, "quit", "quit")["code"].asInt(), 0);
  int code = -1;
  EXPECT_TRUE(cli->WaitExit(ScaledMs(5000), &code));
  {
    util::DatabaseUtil store;
    store.SetBaseFolder(s_.home());
    std::vector<uiadaptor::LogonUserData> users;
    ASSERT_TRUE(store.OpenCommonDatabase() && store.GetLogonUserList(&users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].keycodemd5, digest);
    // The company-user row as the change left it.
    std::vector<uiadaptor::CompanyUserData> rows;
    ASSERT_TRUE(store.OpenUserDatabase(1001) && store.GetCompanyUserCache(&rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].position, "Team Lead");
    EXPECT_EQ(rows[0].img_url, name);
    EXPECT_EQ(rows[0].personal_sig, "hello");
  }

  // The old password no longer signs in; the new one does.
  {
    auto old = s_.StartCli();
    Json::Value refused_login;
    EXPECT_FALSE(s_.SignIn(*old, &refused_login));
    EXPECT_EQ(refused_login["rcode"].asInt(), -1002);
    EXPECT_EQ(Command(*old, "quit", "quit")["code"].asInt(), 0);
    EXPECT_TRUE(old->WaitExit(ScaledMs(5000), &code));
  }
  auto again = s_.StartCli(kNewPassword);
  ASSERT_TRUE(s_.SignIn(*again)) << again->Transcript();
}

}  // namespace
