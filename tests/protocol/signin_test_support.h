// Shared steps of the sign-in and status tests: the fixture's sign-in data,
// a keyed and signed-in chat connection, fixture events by kind, and reply
// bodies that the fixture cannot encode (required fields left out).
#pragma once

#include <google/protobuf/message.h>

#include <string>
#include <vector>

#include "protocol/handlers/message_hander_another_device_statu_notification_v1.h"
#include "protocol/handlers/message_hander_check_verify_code_req_v1.h"
#include "protocol/handlers/message_hander_chg_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_session_key_v1.h"
#include "protocol/handlers/message_hander_get_user_info_v1.h"
#include "protocol/handlers/message_hander_get_veri_code_req_v1.h"
#include "protocol/handlers/message_hander_invite_v1.h"
#include "protocol/handlers/message_hander_keep_alive_v1.h"
#include "protocol/handlers/message_hander_login_v1.h"
#include "protocol/handlers/message_hander_report_logout_event_v1.h"
#include "protocol/handlers/message_hander_update_user_info_v1.h"
#include "protocol/handlers/message_hander_user_status_change_notification_v1.h"
#include "support/protocol_test_base.h"
#include "../wire/wire_test_support.h"

namespace protocol_test {

using wire_test::Hex;

// The bytes of a message as set, required fields or not.
inline std::string PartialHex(const google::protobuf::Message& message) {
  return Hex(message.SerializePartialAsString());
}

class SigninTest : public ProtocolTest {
 protected:
  // The handlers of these commands on the chat connection, registered as
  // the business layer does before it connects.
  void SetUp() override {
    ProtocolTest::SetUp();
    const util::MessageHanderPtr handlers[] = {
        std::make_shared<util::MessageHanderGetSessionKeyV1>(),
        std::make_shared<util::MessageHanderCheckVerifyCodeReqV1>(),
        std::make_shared<util::MessageHanderLoginV1>(),
        std::make_shared<util::MessageHanderKeepAliveV1>(),
        std::make_shared<util::MessageHanderUserStatusChangeNotificationV1>(&owner),
        std::make_shared<util::MessageHanderUpdateUserInfoV1>(),
        std::make_shared<util::MessageHanderGetUserInfoV1>(),
        std::make_shared<util::MessageHanderReportLogoutEventV1>(),
        std::make_shared<util::MessageHanderInviteV1>(),
        std::make_shared<util::MessageHanderGetClientStatusReqV1>(),
        std::make_shared<util::MessageHanderChgClientStatusReqV1>(),
        std::make_shared<util::MessageHanderAnotherDeviceStatuNotificationV1>(&owner),
        std::make_shared<util::MessageHanderGetVeriCodeReqV1>(),
    };
    for (const util::MessageHanderPtr& h : handlers) filter->RegisterHandler(h);
    Signin("{}");  // the fixture's sign-in answers on
  }

  // Changes the fixture's sign-in data: `json` is an object of the "signin.data" op.
  void Signin(const std::string& json) {
    Json::Value command = ParseJson(json);
    command["op"] = "signin.data";
    ASSERT_EQ(server.Control(command)["event"].asString(), "ok") << json;
  }
  // Scripts a reply on one of the fixture's ports.
  void ScriptOn(const std::string& port, int cmdid, const std::string& reply, int times = -1) {
    Json::Value c;
    c["op"] = "script";
    c["port"] = port;
    c["cmdid"] = cmdid;
    c["reply"] = ParseJson(reply);
    if (times > 0) c["times"] = times;
    ASSERT_EQ(server.Control(c)["event"].asString(), "ok");
  }
  // A reply frame whose body is `hex`.
  static std::string HexReply(int cmdid, const std::string& hex) {
    return "[{\"cmdid\":" + std::to_string(cmdid) + ",\"bodyHex\":\"" + hex + "\"}]";
  }
  // Lets frames in flight reach the fixture's log.
  void Settle() { server.Control(R"({"op":"ping"})"); }

  std::vector<Json::Value> Received(int cmdid) { return server.Events(ChatServerProcess::Received(cmdid)); }
  std::vector<Json::Value> Checks(int cmdid) {
    return server.Events([cmdid](const Json::Value& e) {
      return e["event"].asString() == "check" && e["cmdid"].asInt() == cmdid;
    });
  }
  std::vector<Json::Value> FailedChecks() {
    return server.Events([](const Json::Value& e) { return e["event"].asString() == "check" && !e["ok"].asBool(); });
  }

  // Connects, fetches the key and keys the filter; the key's bytes.
  std::string ConnectAndKey() {
    EXPECT_TRUE(filter->ConnectSync("127.0.0.1", server.ChatPort()));
    std::string key, error;
    EXPECT_EQ(util::MessageHanderGetSessionKeyV1::SyncSendMessage(filter.get(), &key, &error), 0) << error;
    filter->SetSessionKey(key.data(), key.size());
    return key;
  }
  // ConnectAndKey, a first login, and online at the owner.
  void SignIn() {
    ConnectAndKey();
    uiadaptor::LoginRsp login;
    ASSERT_EQ(util::MessageHanderLoginV1::SyncSendMessage(ClientDescription(), &login, "13800000000", kDigest,
                                                          filter.get(), false),
              0);
    ASSERT_EQ(login.m_rcode, 0);
    owner.SetStatus(bussiness::CONNECTION_STATUS_ONLINE);
  }

  static uiadaptor::ClientInfo ClientDescription() {
    uiadaptor::ClientInfo info;
    info.version = 310;
    info.platform = 0;
    info.os_version = "6.1 Build 7601 Service Pack 1.0";
    return info;  // device and network texts stay empty
  }

  static constexpr char kDigest[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  static constexpr uint32_t kUid = 1001;
};

}  // namespace protocol_test
