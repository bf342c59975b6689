// The server-list and upgrade requests, each on a short connection of its
// own to the fixture's server-list and upgrade ports.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <tuple>

#include "protocol/handlers/message_hander_get_session_server_list_v1.h"
#include "protocol/handlers/message_hander_upgrade_v1.h"
#include "signin_test_support.h"
#include "wire/GetSessionServerList.pb.h"
#include "wire/Upgrade.pb.h"

namespace protocol_test {
namespace {

using util::MessageHanderGetSessionServerListV1;
using util::MessageHanderUpgradeV1;

// Sends blocking server-list and upgrade requests and compares three things: the return code, the
// record filled in for the caller, and the events the fixture server noted. A test first shapes
// the answer, through Signin for the fixture's own data or ScriptOn for a prepared reply, and then
// calls ServerList or Upgrade, which open a connection per call. ExpectReleased closes most tests
// by counting connections on one port since the test began, so its number must match the calls
// made in that test.
constexpr double kScale = 0.05;

class ShortConnectionTest : public SigninTest {
 protected:
  std::string Port(const char* name) { return std::to_string(server.Port(name)); }
  // The return value tells whether a usable reply came back; the server's own verdict is in the
  // record's m_rcode. A refusal therefore still returns 0.
  int ServerList(uiadaptor::GetServerListRsp* out) {
    return MessageHanderGetSessionServerListV1::SyncSendOnShortConnection("127.0.0.1", Port("serverlist"), out,
                                                                          kScale);
  }
  int Upgrade(uiadaptor::CheckUpgradeRsp* out) {
    // The numbers 310, 7 and 9 arrive as version, client_cid and user_cid. The two company values
    // differ so that a swap of the arguments would show in the round-trip test.
    return MessageHanderUpgradeV1::SyncSendOnShortConnection("127.0.0.1", Port("upgrade"), kUid, 310, 7, 9, out, "3.1",
                                                             "1.0", kScale);
  }
  // Each short connection was closed again by the client.
  void ExpectReleased(const char* port, size_t connections) {
    // Connect events must be in the server's log before they are counted, since that count is
    // compared at once and not polled.
    Settle();
    // Builds an event filter for one port: on("connect") returns a predicate that Events applies
    // to each entry.
    auto on = [port](const char* event) {
      return [port, event](const Json::Value& e) { return e["event"].asString() == event && e["port"].asString() == port; };
    };
    EXPECT_EQ(server.Events(on("connect")).size(), connections);
    // The close may reach the server after the call has returned, so this polls up to 200 times 10
    // ms, about two seconds, and leaves early once the count is reached.
    for (int i = 0; i < 200 && server.Events(on("disconnect")).size() < connections; ++i)
      std::this_thread::sleep_for(10ms);
    // The loop also ends when there are more disconnects than expected; only this equality catches
    // that.
    EXPECT_EQ(server.Events(on("disconnect")).size(), connections);
  }
};

TEST_F(ShortConnectionTest, ServerListKeepsChatAndUpgradeServersWithAddressAndPort) {
  Signin(R"({"serverList":[
      {"server_type":1,"server_ip":"10.0.0.1","server_port":443},
      {"server_type":3,"server_ip":"list.example","server_port":1},
      {"server_type":2,"server_ip":"up.example","server_port":8080},
      {"server_type":0,"server_ip":"zero.example","server_port":2},
      {"server_type":1,"server_ip":"10.0.0.2","server_port":5222}]})");
  owner.SetStatus(bussiness::CONNECTION_STATUS_LOGGED_OUT);  // no login check on a short connection
  uiadaptor::GetServerListRsp list;
  ASSERT_EQ(ServerList(&list), 0);
  EXPECT_EQ(list.m_rcode, 0);
  ASSERT_EQ(list.server_list.size(), 3u);
  // Of five entries, those of type 3 and 0 are dropped and the others keep the server's order.
  // Ports come in as numbers and leave as text, so 443 becomes "443".
  const std::vector<std::tuple<int, std::string, std::string>> expected = {
      {1, "10.0.0.1", "443"}, {2, "up.example", "8080"}, {1, "10.0.0.2", "5222"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list.server_list[i].type, std::get<0>(expected[i]));
    EXPECT_EQ(list.server_list[i].ip, std::get<1>(expected[i]));
    EXPECT_EQ(list.server_list[i].port, std::get<2>(expected[i]));
  }
  Settle();
  const Json::Value request = Received(1).at(0);
  EXPECT_EQ(request["port"].asString(), "serverlist");
  EXPECT_FALSE(request["ciphered"].asBool());
  EXPECT_EQ(request["header"]["uid"].asInt(), 0);
  EXPECT_EQ(request["header"]["touid"].asInt(), 0);
  // The byte 08 is the tag of field 1 as a varint and 00 its value, so the zero is sent explicitly
  // and the body is not empty.
  EXPECT_EQ(request["bodyHex"].asString(), "0800");  // server_type 0, present
  EXPECT_TRUE(Checks(1).at(0)["ok"].asBool()) << Checks(1)[0]["problems"];
  ExpectReleased("serverlist", 1);
}

TEST_F(ShortConnectionTest, ServerListFailures) {
  // Only unknown kinds: an empty list and 0.
  Signin(R"({"serverList":[{"server_type":3,"server_ip":"a","server_port":1}]})");
  uiadaptor::GetServerListRsp list;
  ASSERT_EQ(ServerList(&list), 0);
  EXPECT_TRUE(list.server_list.empty());

  // The server's refusal travels in the record.
  Signin(R"({"serverListCode":-3})");
  uiadaptor::GetServerListRsp refused;
  ASSERT_EQ(ServerList(&refused), 0);
  EXPECT_EQ(refused.m_rcode, -3);
  EXPECT_EQ(refused.m_rmsg, "no servers");

  // An entry without its port spoils the whole reply.
  im::GetSessionServerListRsp partial;
  partial.set_ret_code(0);
  partial.set_ret_message("");
  // The first entry is complete and the second has a type that is normally kept. Only the missing
  // port can then explain why the list ends up empty.
  im::ServerInfo* good = partial.add_server_info_list();
  good->set_server_type(1);
  good->set_server_ip("10.0.0.1");
  good->set_server_port(443);
  im::ServerInfo* bad = partial.add_server_info_list();
  bad->set_server_type(1);
  bad->set_server_ip("10.0.0.2");
  // PartialHex serializes without the check for required fields, and the script answers a single
  // request, so it does not leak into the next step.
  ScriptOn("serverlist", 1, HexReply(2, PartialHex(partial)), 1);
  uiadaptor::GetServerListRsp spoiled;
  // The preset text shows that a failed call still clears the record and does not leave the
  // caller's old message in place.
  spoiled.m_rmsg = "preset";
  EXPECT_EQ(ServerList(&spoiled), -996);
  EXPECT_TRUE(spoiled.server_list.empty());
  EXPECT_EQ(spoiled.m_rmsg, "");

  ScriptOn("serverlist", 1, R"([{"cmdid":2,"empty":true}])", 1);
  uiadaptor::GetServerListRsp empty;
  EXPECT_EQ(ServerList(&empty), -996);
  EXPECT_EQ(empty.m_rmsg, "Response message has no code element");
  // Four calls were made: unknown kind, refusal, missing port and empty body. The failed ones must
  // release their connection too.
  ExpectReleased("serverlist", 4);
}

TEST_F(ShortConnectionTest, UnreachableServiceIsOffline) {
  // A port that was just free: nobody listens there.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
  // reads back which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // The socket never listened, so after closing it a connection attempt to this port is refused.
  // Both requests report that as -999, distinct from the -996 of a bad reply.
  close(s);
  uiadaptor::GetServerListRsp list;
  EXPECT_EQ(MessageHanderGetSessionServerListV1::SyncSendOnShortConnection("127.0.0.1", port, &list, kScale), -999);
  uiadaptor::CheckUpgradeRsp upgrade;
  EXPECT_EQ(MessageHanderUpgradeV1::SyncSendOnShortConnection("127.0.0.1", port, kUid, 310, 7, 9, &upgrade, "3.1",
                                                               "1.0", kScale),
            -999);
}

TEST_F(ShortConnectionTest, UpgradeCheckRoundTrip) {
  // A short connection has no owner: the main link's state plays no part.
  owner.SetStatus(bussiness::CONNECTION_STATUS_RECONNECTING);
  uiadaptor::CheckUpgradeRsp out;
  // The expected values below are the fixture's default upgrade data, as this test changes none of
  // it.
  ASSERT_EQ(Upgrade(&out), 0);
  EXPECT_EQ(out.m_rcode, 0);
  EXPECT_EQ(out.upgrade, 1);
  EXPECT_EQ(out.force_upgrade, 0);
  EXPECT_EQ(out.version, 320);
  EXPECT_EQ(out.version_name, "3.2");
  EXPECT_EQ(out.change_notes, "Faster sign-in");
  EXPECT_EQ(out.download_url, "orv-upgrade/win/orvane-3.2.zip");
  EXPECT_EQ(out.file_md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(out.oss_token.accessKeyId, "AKID-upgrade-0001");
  EXPECT_EQ(out.oss_token.accessKeySecret, "secret-upgrade-0001");
  EXPECT_EQ(out.oss_token.securityToken, "token-upgrade-0001");
  EXPECT_EQ(out.oss_token.expire_seconds, 3600u);
  EXPECT_EQ(out.oss_token.timestamp, 0u);  // not copied
  Settle();
  const Json::Value request = Received(1300).at(0);
  EXPECT_EQ(request["port"].asString(), "upgrade");
  EXPECT_FALSE(request["ciphered"].asBool());
  EXPECT_EQ(request["header"]["uid"].asUInt(), kUid);
  const Json::Value& body = request["body"];
  EXPECT_EQ(body["version"].asInt(), 310);
  EXPECT_EQ(body["platform"].asInt(), 0);
  EXPECT_EQ(body["client_cid"].asInt(), 7);
  EXPECT_EQ(body["user_cid"].asInt(), 9);
  EXPECT_EQ(body["version_name"].asString(), "3.1");
  EXPECT_EQ(body["os_version"].asString(), "1.0");
  EXPECT_EQ(body["user_id"].asUInt(), kUid);
  EXPECT_TRUE(Checks(1300).at(0)["ok"].asBool()) << Checks(1300)[0]["problems"];
  ExpectReleased("upgrade", 1);
}

TEST_F(ShortConnectionTest, UpgradeRepliesWithFieldsMissing) {
  // No token and no optional numbers: the numbers read 0, the token stays.
  Signin(R"({"upgradeOmit":["aliyun_oss_token","upgrade","force_upgrade","version","version_name"]})");
  uiadaptor::CheckUpgradeRsp out;
  // Values other than the defaults tell a field that was reset from one left alone: the 5 must
  // turn into 0, while both "kept" texts must survive.
  out.upgrade = 5;
  out.version_name = "kept";
  out.oss_token.accessKeyId = "kept";
  ASSERT_EQ(Upgrade(&out), 0);
  EXPECT_EQ(out.upgrade, 0);
  EXPECT_EQ(out.version, 0);
  EXPECT_EQ(out.version_name, "kept");
  EXPECT_EQ(out.oss_token.accessKeyId, "kept");

  // A refusal keeps the data and takes the text.
  Signin(R"({"upgrade":{"ret_code":-7,"ret_message":"no such company","upgrade":1}})");
  uiadaptor::CheckUpgradeRsp refused;
  ASSERT_EQ(Upgrade(&refused), 0);
  EXPECT_EQ(refused.m_rcode, -7);
  EXPECT_EQ(refused.m_rmsg, "no such company");
  // The reply carried upgrade 1, so the 0 shows that a refused answer's data is not copied.
  EXPECT_EQ(refused.upgrade, 0);

  // Required parts missing: the reply text, or the token's secret.
  im::CheckUpgradeRsp no_text;
  no_text.set_ret_code(0);
  // Set to 1 so that the check for 0 in the loop proves that nothing was copied from the spoiled
  // reply.
  no_text.set_upgrade(1);
  im::CheckUpgradeRsp no_secret;
  no_secret.set_ret_code(0);
  no_secret.set_ret_message("");
  // The token has its other three parts, so the absent secret alone makes the message incomplete.
  // The token as a whole may be missing, but not be present in part.
  no_secret.mutable_aliyun_oss_token()->set_accesskeyid("id");
  no_secret.mutable_aliyun_oss_token()->set_securitytoken("t");
  no_secret.mutable_aliyun_oss_token()->set_expire_seconds(1);
  for (const im::CheckUpgradeRsp* reply : {&no_text, &no_secret}) {
    ScriptOn("upgrade", 1300, HexReply(1301, PartialHex(*reply)), 1);
    uiadaptor::CheckUpgradeRsp spoiled;
    spoiled.m_rmsg = "preset";
    EXPECT_EQ(Upgrade(&spoiled), -996);
    EXPECT_EQ(spoiled.m_rmsg, "");
    EXPECT_EQ(spoiled.upgrade, 0);
  }
  ScriptOn("upgrade", 1300, R"([{"cmdid":1301,"empty":true}])", 1);
  uiadaptor::CheckUpgradeRsp empty;
  EXPECT_EQ(Upgrade(&empty), -996);
  EXPECT_EQ(empty.m_rmsg, "Response message has no code element");
  // One call with fields omitted, one refusal, two spoiled replies and one empty body make five
  // connections.
  ExpectReleased("upgrade", 5);
}

}  // namespace
}  // namespace protocol_test
