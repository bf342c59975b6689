// COvAPI's requests of the UI side over a real adaptor: sessions against the
// chat-server fixture's chat service and scripted replies, the profile
// change's fields as they reach the server, the verification codes' texts,
// and the upgrade check with its package against the object-store fixture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/md5_util.h"
#include "facade/ov_api.h"
#include "fixture_home.h"
#include "oss_fixture.h"
#include "platform/codepage/utf8.h"
#include "store/database_util.h"
#include "support/chat_server_process.h"
#include "support/upgrade_offer.h"
#include "uiadaptor/ui_adaptor.h"

using protocol_test::ChatServerProcess;

namespace {

namespace fs = std::filesystem;

constexpr char kTokenId[] = "AKID-requests";
constexpr char kTokenSecret[] = "secret-requests";
constexpr char kSecurityToken[] = "token-requests";

std::wstring W(const std::string& s) { return platform::Utf8ToWide(s); }
std::string N(const std::wstring& s) { return platform::WideToUtf8(s); }

constexpr char kDataSet[] = R"({"op":"chat.load","data":{
  "sessions":[{"session_id":3002,"session_type":2,"members":[1001,1002,1003],"name":"Team","master_id":1002,
    "create_time":"1700000000000","messages":[{"from_id":1003,"msg_type":1,"msg_content":"unread"}]},
    {"session_id":3001,"session_type":1,"members":[1001,1002],"create_time":"1700000000000",
    "messages":[{"from_id":1002,"msg_type":1,"msg_content":"unread too"}]}],
  "organizations":[{"company":{"cid":7,"full_name":"Acme Full","short_name":"Acme","update_time":"100"},
    "department":[{"cid":7,"pid":70,"name":"Dev","father_department_pid":0,"update_time":"100"}],
    "companyUser":[{"cid":7,"uid":1001,"username":"Tester","update_time":"100","belongs_deparmentid_list":[70]},
      {"cid":7,"uid":1002,"username":"Colleague","update_time":"100","belongs_deparmentid_list":[70]}]}]}})";

orvtest::OssFixtureOptions Credentials() {
  orvtest::OssFixtureOptions o;
  o.credentials_json =
      std::string("{\"") + kTokenId + "\":{\"secret\":\"" + kTokenSecret + "\",\"token\":\"" + kSecurityToken + "\"}}";
  return o;
}

class RequestsEndToEnd : public ::testing::Test {
 protected:
  RequestsEndToEnd() : oss_(Credentials()) {}
  void SetUp() override {
    ASSERT_TRUE(oss_.ok()) << oss_.error();
    root_ = facade_test::MakeFixtureHome("orv-facade-requests", {{"OSS_ENDPOINT", oss_.endpoint()},
                                                                 {"OSS_CA_FILE", oss_.ca_file()},
                                                                 {"OSS_PATH_STYLE", "1"},
                                                                 {"CLIENT_OSS_TRANSFER_RETRY_PAUSE_MS", "1500"},
                                                                 {"CLIENT_REQUEST_TIMEOUT_MS", "3000"}});
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(server_.Start());
    Control(R"({"op":"signin.data"})");
    Control(kDataSet);
    ASSERT_EQ(api_.Init(W(root_ + "/home"), L"127.0.0.1", std::to_wstring(server_.Port("serverlist")), false, false),
              0);
    std::wstring error;
    ASSERT_TRUE(api_.Login(L"13800000001", L"secret", error, false)) << N(error);
    // The stored sessions, as the main window loads them after the sign-in.
    std::vector<CRecentSessionItem> rows;
    api_.GetLatestSessions(rows, 1001);
  }
  void TearDown() override {
    api_.Shutdown();
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  void Control(const std::string& command) {
    ASSERT_EQ(server_.Control(command.c_str())["event"].asString(), "ok") << command;
  }
  // The bodies of the requests `cmdid` the fixture received so far. The
  // fixture's events may trail its answers: a ping first brings them all in.
  std::vector<Json::Value> Received(int cmdid) {
    (void)server_.Control(R"({"op":"ping"})");
    std::vector<Json::Value> out;
    for (const Json::Value& e : server_.Events(ChatServerProcess::Received(cmdid))) out.push_back(e["body"]);
    return out;
  }
  // What the upgrade service answers from now on: an upgrade with a token
  // for the package at `url`.
  void Offer(const std::string& url, const std::string& md5, int upgrade = 1, const char* key_id = kTokenId) {
    protocol_test::UpgradeOffer offer{url, md5, key_id, kTokenSecret, kSecurityToken};
    offer.upgrade = upgrade;
    ASSERT_EQ(server_.Control(protocol_test::UpgradeOfferCommand(offer))["event"].asString(), "ok");
  }
  std::string UpgradeFolder() const { return N(api_.GetPath(COvAPI::PATH_UPGRADE)); }
  size_t ObjectGets() const {
    size_t n = 0;
    for (const auto& r : oss_.Requests()) n += r["op"].asString() == "get";
    return n;
  }

  std::string root_;
  orvtest::OssFixture oss_;
  ChatServerProcess server_;
  COvAPI api_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(RequestsEndToEnd, SessionRequestsFollowTheServerAndTheStore) {
  // Created on the server, then read back from the store by its new id.
  SessionInfoItem made;
  ASSERT_TRUE(api_.CreateSession({1002, 1003}, made));
  const auto creates = Received(1001);
  ASSERT_EQ(creates.size(), 1u);
  ASSERT_EQ(made.key.rfind(L"2_", 0), 0u) << N(made.key);
  const int64_t sid = std::stoll(N(made.key.substr(2)));
  EXPECT_EQ(made.create_date.size(), 10u) << N(made.create_date);
  EXPECT_FALSE(made.members.empty());

  // An empty list sends nothing.
  SessionInfoItem untouched;
  EXPECT_TRUE(api_.CreateSession({}, untouched));
  EXPECT_EQ(Received(1001).size(), 1u);

  // The rename is true only when the server agreed as well.
  EXPECT_TRUE(api_.ChangeSessionName(sid, L"Team X"));
  Control(R"({"op":"script","cmdid":1005,"times":1,"reply":[{"cmdid":1006,"type":"im.SessionNameChgRsp",
    "body":{"ret_code":5,"ret_message":"refused"}}]})");
  EXPECT_FALSE(api_.ChangeSessionName(sid, L"Team Y"));

  // The server's record of 3002: its name, members, creator and date.
  SessionInfoItem info;
  ASSERT_TRUE(api_.GetSessionInfo(3002, 2, info, 3));
  EXPECT_EQ(N(info.key), "2_3002");
  EXPECT_EQ(N(info.name), "Team");
  EXPECT_EQ(info.members, (std::vector<int64_t>{1001, 1002, 1003}));
  time_t seconds = 1700000000;
  struct tm local {};
  localtime_r(&seconds, &local);
  char date[16];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_EQ(N(info.create_date), date);

  // -2005: no longer a member; -2021: the stored record without the own uid.
  Control(R"({"op":"script","cmdid":1007,"times":1,"reply":[{"cmdid":1008,"type":"im.GetSessionInfoRsp",
    "body":{"ret_code":-2005,"ret_message":"gone"}}]})");
  SessionInfoItem left;
  left.members = {1, 2};
  EXPECT_TRUE(api_.GetSessionInfo(sid, 2, left, 3));
  EXPECT_TRUE(left.members.empty());
  Control(R"({"op":"script","cmdid":1007,"times":1,"reply":[{"cmdid":1008,"type":"im.GetSessionInfoRsp",
    "body":{"ret_code":-2021,"ret_message":"invalid"}}]})");
  SessionInfoItem invalid;
  ASSERT_TRUE(api_.GetSessionInfo(sid, 2, invalid, 3));
  EXPECT_EQ(invalid.key, made.key);
  EXPECT_FALSE(invalid.members.empty());
  for (const int64_t uid : invalid.members) EXPECT_NE(uid, 1001);

  // Mode 1 and a two-person session (whose id is a uid) have no record.
  SessionInfoItem none;
  EXPECT_FALSE(api_.GetSessionInfo(sid, 2, none, 1));
  EXPECT_FALSE(api_.GetSessionInfo(1002, 1, none, 2));
  EXPECT_FALSE(api_.GetSessionInfo(1002, 1, none, 3));

  // Pinning a multi-person session names it by its id.
  EXPECT_TRUE(api_.ChangeSessionProperty(3002, 2, 1));
  const auto pins = Received(1009);
  ASSERT_FALSE(pins.empty());
  EXPECT_EQ(pins.back()["session_id"].asInt64(), 3002);
  EXPECT_EQ(pins.back()["pinned"].asInt(), 1);
  EXPECT_TRUE(api_.RemoveSessionHistoryMessage(sid, 2));
}

TEST_F(RequestsEndToEnd, ATwoPersonSessionIsNamedByThePeerInTheTwoPersonPlace) {
  // Both sessions read: each comes back to slot 3 with nothing unread, the
  // two-person one found by its peer.
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::wstring> read;  // sessions reported with nothing unread, guarded by mu
  api_.SessionListHandler.Set([&](const std::vector<CRecentSessionItem>& items, int) {
    std::lock_guard<std::mutex> lock(mu);
    for (const CRecentSessionItem& item : items)
      if (item.unread == 0) read.insert(item.key);
    cv.notify_all();
  });
  // The session list from the server, as the main window asks for it after
  // the sign-in; the call fails until the two-person session is known by its
  // peer.
  (void)api_.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
  bool ignored = false;
  for (int i = 0; i < 400 && !(ignored = api_.IgnoreUnreadedSessions({L"1_1002", L"2_3002"})); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(ignored);
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(std::getenv("ORV_SANITIZED") ? 100 : 20),
                            [&] { return read.count(L"1_1002") && read.count(L"2_3002"); }))
        << read.size() << " sessions read";
  }
  // Pinned by the peer: the server hears of the two-person session's id.
  EXPECT_TRUE(api_.ChangeSessionProperty(1002, 1, 1));
  const auto pins = Received(1009);
  ASSERT_FALSE(pins.empty());
  EXPECT_EQ(pins.back()["session_id"].asInt64(), 3001);
  EXPECT_EQ(pins.back()["pinned"].asInt(), 1);
  api_.SessionListHandler.Clear();
}

TEST_F(RequestsEndToEnd, AProfileChangePutsEachIndexInItsField) {
  std::map<int, std::wstring> changes = {{COvAPI::PROFILE_SIGNATURE, L"Busy"},
                                         {COvAPI::PROFILE_PASSWORD, L"0123456789abcdef0123456789abcdef"},
                                         {7, L"never sent"}};
  ASSERT_TRUE(api_.UpdateUserInfo(changes));
  const auto updates = Received(17);
  ASSERT_EQ(updates.size(), 1u);
  const Json::Value& body = updates[0];
  EXPECT_EQ(body["personal_sig"].asString(), "Busy") << body.toStyledString();
  EXPECT_EQ(body["password"].asString(), "0123456789abcdef0123456789abcdef");
  for (const char* absent : {"name", "position", "mobile", "phone", "email", "img_url"})
    EXPECT_FALSE(body.isMember(absent) && !body[absent].asString().empty()) << absent;
  EXPECT_EQ(body.toStyledString().find("never sent"), std::string::npos);
  // A refusal of the server is no success.
  Control(R"({"op":"script","cmdid":17,"times":1,"reply":[{"cmdid":18,"type":"im.UpdateUserInfoRsp",
    "body":{"ret_code":-1,"ret_message":"no"}}]})");
  EXPECT_FALSE(api_.UpdateUserInfo({{COvAPI::PROFILE_SIGNATURE, L"Away"}}));
}

TEST_F(RequestsEndToEnd, VerificationCodesGiveTheUsersTexts) {
  struct Case {
    bool check;
    const char* script;  // a reply of the fixture, or null for its default
    int result;
    const wchar_t* text;
  };
  const Case cases[] = {
      {false, nullptr, 1, L""},
      {false, R"({"op":"script","cmdid":60,"times":1,"reply":[{"cmdid":61,"type":"im.UtilMsgRsp",
        "body":{"ret_code":7,"ret_message":"too often"}}]})", 0, L"too often"},
      {false, R"({"op":"script","cmdid":60,"times":1,"reply":[{"cmdid":61,"type":"im.UtilMsgRsp",
        "body":{"ret_code":1,"ret_message":""}}]})", 0, L"手机验证码发送失败！"},
      {true, nullptr, 1, L""},
      {true, R"({"op":"script","cmdid":5,"times":1,"reply":[{"cmdid":6,"type":"im.CheckVeriCodeRsp",
        "body":{"ret_code":-1,"ret_message":"wrong code"}}]})", 0, L"手机验证码错误！"},
  };
  for (const Case& c : cases) {
    if (c.script != nullptr) Control(c.script);
    std::wstring text;
    const int result = c.check ? api_.CheckVerifyCode(L"13800000009", L"246810", 3, text)
                               : api_.SendVerifyCodeToMobile(L"13800000009", 3, text);
    EXPECT_EQ(result, c.result) << (c.script ? c.script : "default");
    EXPECT_EQ(N(text), N(c.text)) << (c.script ? c.script : "default");
  }
  // A text without a UTF-8 form is never sent.
  std::wstring text;
  const std::wstring lone(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(api_.SendVerifyCodeToMobile(lone, 3, text), 0);
  EXPECT_EQ(N(text), "获取验证码失败！");
  text.clear();
  EXPECT_EQ(api_.CheckVerifyCode(L"13800000009", lone, 3, text), 0);
  EXPECT_EQ(N(text), "登录失败！");
}

TEST_F(RequestsEndToEnd, APackageCountsOnlyWhenItsContentMatches) {
  const std::string bytes(300001, 'p');
  const std::string md5 = util::Md5Hex(bytes);
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string package = UpgradeFolder() + "/" + md5 + ".zip";
  struct Case {
    const char* what;
    std::string reply_md5;
    std::string on_disk;  // empty: no file; "\x01": an empty file
    int upgrade;
    const char* key_id;
    int expected;
  };
  const Case cases[] = {
      {"the right package", md5, bytes, 1, kTokenId, 9},
      {"the right package, the MD5 in capitals", upper, bytes, 1, kTokenId, 9},
      {"the right package, no upgrade offered", md5, bytes, 0, kTokenId, 9},
      {"another content", md5, "tampered", 1, kTokenId, 1},
      {"an empty file", md5, "\x01", 1, kTokenId, 1},
      {"no package, no upgrade offered", md5, "", 0, kTokenId, 0},
      {"no package, no access key", md5, "", 1, "", 0},
      {"a reply MD5 that is a path", "../x", "", 1, kTokenId, 0},
      {"a reply MD5 of 31 characters", md5.substr(1), "", 1, kTokenId, 0},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(package, ec);
    if (c.on_disk == "\x01") WriteFile(package, "");
    else if (!c.on_disk.empty()) WriteFile(package, c.on_disk);
    Offer("orv-upgrade/win/" + md5 + ".zip", c.reply_md5, c.upgrade, c.key_id);
    OvVersionInfo version;
    EXPECT_EQ(api_.CheckUpgrade(false, &version), c.expected) << c.what;
    EXPECT_EQ(N(version.version_id), "320") << c.what;
    EXPECT_EQ(N(version.version_name), "3.2") << c.what;
    EXPECT_EQ(N(version.package_path), c.expected == 9 ? package : "") << c.what;
  }
  EXPECT_EQ(ObjectGets(), 0u);
  const auto checks = Received(1300);
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.back()["os_version"].asString(), "1.0") << checks.back().toStyledString();
}

TEST_F(RequestsEndToEnd, ADownloadReportsProgressAndACancelStopsIt) {
  const std::string bytes(450001, 'q');
  const std::string md5 = util::Md5Hex(bytes);
  WriteFile(root_ + "/seed.bin", bytes);
  ASSERT_TRUE(oss_.Command("seed orv-upgrade win/" + md5 + ".zip " + root_ + "/seed.bin"));
  const std::string url = "orv-upgrade/win/" + md5 + ".zip";
  Offer(url, md5);

  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint64_t> done;  // guarded by mu
  api_.UpdateProgressHandler.Set([&](const MessageDataItem& item) {
    std::lock_guard<std::mutex> lock(mu);
    done.push_back(item.done);
    cv.notify_all();
  });
  EXPECT_EQ(api_.CheckUpgrade(true, nullptr), 1);
  EXPECT_EQ(N(api_.GetUpdateTransferId()), url);
  {
    // Slot 8 runs on the event loop, so the reports may come after the
    // return; the end's report follows the progress.
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::find(done.begin(), done.end(), bytes.size()) != done.end();
    }));
  }
  const std::string package = UpgradeFolder() + "/" + md5 + ".zip";
  EXPECT_TRUE(fs::exists(package));
  OvVersionInfo version;
  EXPECT_EQ(api_.CheckUpgrade(true, &version), 9);
  EXPECT_EQ(N(version.package_path), package);

  // Again from the start, held between blocks by two refusals of block 1:
  // the cancel ends it without a package.
  fs::remove(package);
  {
    std::lock_guard<std::mutex> lock(mu);
    done.clear();
  }
  ASSERT_TRUE(oss_.Command("fault 5xx 2 range=200000"));
  int result = -1;
  std::thread download([&] { result = api_.CheckUpgrade(true, nullptr); });
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !done.empty() && done.back() > 0; }));
  }
  EXPECT_TRUE(api_.CancleAppUpdate());
  download.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(package));
  api_.UpdateProgressHandler.Set(nullptr);
}

// Without an adaptor every request gives its failure value; the history
// removal too (it removed nothing).
TEST(RequestsWithoutAdaptor, GiveTheirFailureValues) {
  COvAPI api;
  SessionInfoItem info;
  EXPECT_FALSE(api.RemoveSessionHistoryMessage(3002, 2));
  EXPECT_FALSE(api.GetSessionInfo(3002, 2, info, 2));
  EXPECT_TRUE(api.CreateSession({}, info));
  EXPECT_FALSE(api.CreateSession({1002}, info));
  EXPECT_FALSE(api.ChangeSessionName(3002, L"x"));
  EXPECT_FALSE(api.ChangeSessionProperty(3002, 2, 1));
  EXPECT_FALSE(api.IgnoreUnreadedSessions({L"1_42"}));
  EXPECT_FALSE(api.UpdateUserInfo({{COvAPI::PROFILE_NAME, L"x"}}));
  EXPECT_EQ(api.CheckUpgrade(true, nullptr), 0);
  EXPECT_FALSE(api.CancleAppUpdate());
  std::wstring text;
  EXPECT_EQ(api.SendVerifyCodeToMobile(L"13800000009", 3, text), 0);
  EXPECT_EQ(api.CheckVerifyCode(L"13800000009", L"1", 3, text), 0);
  EXPECT_TRUE(text.empty());
  // No web bridge runs in this process.
  EXPECT_EQ(api.SendWebsocketMsg(7, L"hello"), -1);
}

TEST(PinyinSearchKeys, AtMostOneFullAndOneOfInitials) {
  std::set<std::pair<std::wstring, bool>> keys;
  COvAPI::GetPinyinSearchKeys(L"张三", keys);
  ASSERT_EQ(keys.size(), 2u);
  size_t full = 0;
  for (const auto& key : keys) {
    full += key.second;
    EXPECT_FALSE(key.first.empty());
    EXPECT_EQ(key.first.find(L'|'), std::wstring::npos);
  }
  EXPECT_EQ(full, 1u);
  keys.clear();
  COvAPI::GetPinyinSearchKeys(L"", keys);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
