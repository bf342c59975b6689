// Sign-in commands against the chat-server fixture: the first frames of a
// connection, the session key as bytes, login and re-login, verification
// codes.
#include "protocol/handlers/message_hander_check_verify_code_req_v1.h"
#include "protocol/handlers/message_hander_get_veri_code_req_v1.h"
#include "signin_test_support.h"
#include "wire/Register.pb.h"

namespace protocol_test {
namespace {

using util::MessageHanderGetSessionKeyV1;
using util::MessageHanderLoginV1;

class SigninCommandsTest : public SigninTest {
 protected:
  // The return value is the transport's result; the server's verdict is in out->m_rcode. The tests
  // set the session key before calling this, since the login is enciphered only if a long enough
  // key is in place.
  int Login(uiadaptor::LoginRsp* out, bool relogin = false) {
    return MessageHanderLoginV1::SyncSendMessage(ClientDescription(), out, "13800000000", kDigest, filter.get(),
                                                 relogin);
  }
};

TEST_F(SigninCommandsTest, FreshConnectionSendsPlainKeyRequestThenEncryptedLogin) {
  const std::string key = ConnectAndKey();
  EXPECT_EQ(key.size(), 16u);
  uiadaptor::LoginRsp login;
  ASSERT_EQ(Login(&login), 0);
  // Lets the fixture's events come in before they are read; otherwise the list could still lack
  // the login.
  Settle();

  const auto frames = server.Events(ChatServerProcess::Named("recv"));
  // Counts the received frames of all commands, so an extra frame before or between the key
  // request and the login would fail here.
  ASSERT_EQ(frames.size(), 2u);
  const Json::Value& first = frames[0];
  EXPECT_EQ(first["header"]["cmdid"].asInt(), 3);
  EXPECT_EQ(first["header"]["uid"].asInt(), 1);
  EXPECT_EQ(first["header"]["touid"].asInt(), 0);
  EXPECT_EQ(first["header"]["bodylen"].asInt(), 0);
  EXPECT_EQ(first["header"]["encrypt"].asInt(), 1);
  // Taken by value, because the list returned by Events is a temporary that is gone after this
  // statement. The references first and second below and above point into frames, which lives on.
  const Json::Value reply4 = server.Events(ChatServerProcess::Sent(4)).at(0);
  EXPECT_FALSE(reply4["ciphered"].asBool());
  EXPECT_EQ(reply4["body"]["sessionKey"].asString(), key);

  const Json::Value& second = frames[1];
  EXPECT_EQ(second["header"]["cmdid"].asInt(), 7);
  // The login still goes out under uid 1; the account's own uid, 1001, becomes known only through
  // the reply.
  EXPECT_EQ(second["header"]["uid"].asInt(), 1);
  EXPECT_EQ(second["header"]["touid"].asInt(), 0);
  EXPECT_TRUE(second["ciphered"].asBool());
  const Json::Value& body = second["body"];
  EXPECT_EQ(body["username"].asString(), "13800000000");
  EXPECT_EQ(body["password"].asString(), kDigest);
  // A first login leaves the field out altogether instead of sending 0. The re-login test checks
  // the opposite case.
  EXPECT_FALSE(body.isMember("reconnect"));
  const Json::Value& info = body["client_info"];
  EXPECT_EQ(info["version"].asInt(), 310);
  EXPECT_EQ(info["platform"].asInt(), 0);
  EXPECT_EQ(info["os_version"].asString(), "6.1 Build 7601 Service Pack 1.0");
  // The empty texts are on the wire all the same.
  ASSERT_TRUE(info.isMember("mobile_info"));
  ASSERT_TRUE(info.isMember("network_type"));
  // JsonCpp reads a missing member as an empty string too, so this comparison means something only
  // after the isMember checks.
  EXPECT_EQ(info["mobile_info"].asString(), "");
  EXPECT_EQ(info["network_type"].asString(), "");
  ASSERT_EQ(Checks(7).size(), 1u);
  // The fixture judges the login on its own, and its list of problems is printed when it objects.
  EXPECT_TRUE(Checks(7)[0]["ok"].asBool()) << Checks(7)[0]["problems"];

  EXPECT_EQ(login.m_rcode, 0);
  EXPECT_EQ(login.uid, 1001);
  EXPECT_EQ(login.name, "Tester");
  ASSERT_EQ(login.company_list.size(), 2u);
  EXPECT_EQ(login.company_list[0].cid, 7);
  EXPECT_EQ(login.company_list[0].is_admin, 1);
  EXPECT_EQ(login.company_list[0].short_name, "Acme");
  EXPECT_EQ(login.company_list[0].oa_url, "https://oa.example/7");
  EXPECT_EQ(login.company_list[1].cid, 9);
  EXPECT_EQ(login.company_list[1].oa_url, "");
  EXPECT_EQ(login.oss_session_bucket, "orv-session");
  EXPECT_EQ(login.oss_file_bucket, "orv-file");
  EXPECT_EQ(login.oss_upgrade_bucket, "orv-upgrade");
}

// A re-login swaps client_info for reconnect = 1 but still sends the password digest, enciphered
// like a first login.
TEST_F(SigninCommandsTest, ReloginCarriesReconnectAndNoClientInfo) {
  ConnectAndKey();
  uiadaptor::LoginRsp login;
  ASSERT_EQ(Login(&login, true), 0);
  EXPECT_EQ(login.uid, 1001);
  Settle();
  // at() throws when no login was received, so the test fails there instead of reading beyond an
  // empty list.
  const Json::Value frame = Received(7).at(0);
  EXPECT_TRUE(frame["ciphered"].asBool());
  EXPECT_EQ(frame["body"]["reconnect"].asInt(), 1);
  EXPECT_FALSE(frame["body"].isMember("client_info"));
  EXPECT_EQ(frame["body"]["password"].asString(), kDigest);
  EXPECT_TRUE(Checks(7).at(0)["ok"].asBool()) << Checks(7)[0]["problems"];
  EXPECT_TRUE(Checks(7)[0]["relogin"].asBool());
}

// Each key is taken as bytes: a zero byte inside survives, 16 bytes or more
// key the cipher (the fixture then decodes the login), fewer do not.
TEST_F(SigninCommandsTest, SessionKeyVariants) {
  // The error column holds the text after the call. Success leaves the caller's "stale" untouched,
  // an absent key field empties it, and an empty reply body puts a message there. An empty key
  // counts as success at this level; only an absent one gives -996.
  struct Case {
    const char* name;
    const char* config;
    int result;
    size_t length;
    int zero_at;  // -1: none
    const char* error;
  };
  const Case cases[] = {
      {"16 bytes", R"({"key":{"length":16}})", 0, 16, -1, "stale"},
      {"20 bytes, zero inside", R"({"key":{"length":20,"zeroAt":5}})", 0, 20, 5, "stale"},
      {"16 bytes, zero third", R"({"key":{"length":16,"zeroAt":2}})", 0, 16, 2, "stale"},
      {"15 bytes", R"({"key":{"length":15}})", 0, 15, -1, "stale"},
      {"empty key", R"({"key":{"mode":"empty"}})", 0, 0, -1, "stale"},
      {"key field absent", R"({"key":{"mode":"absent"}})", -996, 0, -1, ""},
      {"empty reply body", R"({"key":{"mode":"emptyBody"}})", -996, 0, -1,
       "Response message has no sessionkey element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key settings have to be in place before the key request, and every case starts with a
    // new connection.
    Signin(c.config);
    ASSERT_TRUE(filter->ConnectSync("127.0.0.1", server.ChatPort()));
    std::string key = "stale", error = "stale";
    EXPECT_EQ(MessageHanderGetSessionKeyV1::SyncSendMessage(filter.get(), &key, &error), c.result);
    EXPECT_EQ(error, c.error);
    if (c.result != 0) continue;
    // Catches a key copied as a C string: with the zero at index 5, the 20 bytes would shrink to
    // 5.
    ASSERT_EQ(key.size(), c.length);
    if (c.zero_at >= 0) {
      EXPECT_EQ(key[c.zero_at], '\0');
    }
    Settle();
    const auto sent = server.Events(ChatServerProcess::Sent(4));
    ASSERT_FALSE(sent.empty());
    // The fixture's events pile up over the cases, so the last key reply is the one of this round.
    EXPECT_EQ(sent.back()["body"]["sessionKey"].asString(), key);
    if (key.empty()) continue;  // the business layer refuses an empty key

    filter->SetSessionKey(key.data(), key.size());
    // The number of logins so far is the index of the next one. In the fourth case three logins
    // are already listed, so at(3) picks the one sent with the 15-byte key.
    const size_t logins = Received(7).size();
    uiadaptor::LoginRsp login;
    ASSERT_EQ(Login(&login), 0);
    EXPECT_EQ(login.m_rcode, 0);
    Settle();
    const Json::Value frame = Received(7).at(logins);
    // A 15-byte key does not switch the cipher on, yet the login succeeds in plain. At 16 bytes
    // and above the frame is enciphered.
    EXPECT_EQ(frame["ciphered"].asBool(), c.length >= 16);
    EXPECT_EQ(frame["body"]["password"].asString(), kDigest);
  }
  EXPECT_TRUE(FailedChecks().empty());
}

TEST_F(SigninCommandsTest, LoginReplies) {
  struct Case {
    const char* name;
    const char* config;
    int code;
    int uid;
    const char* user;
    size_t companies;
    const char* text;      // the record's text afterwards
    const char* upgrade;  // the upgrade bucket afterwards
  };
  // Codes 0 and -1004 both fill the record. The server's text is taken over only when the name or
  // the upgrade bucket is missing; otherwise "preset" survives, although the server sent "hi" or
  // "elsewhere". The other two buckets do not matter for this, as the first case lacks them and
  // keeps "preset".
  const Case cases[] = {
      {"success", R"({"login":{"ret_code":0,"ret_message":"hi","uid":5,"name":"Ann","companyUserInfo":[{"cid":1}],
         "oss_upgrade_bucket":"up"}})",
       0, 5, "Ann", 1, "preset", "up"},
      {"already signed in fills like success",
       R"({"login":{"ret_code":-1004,"ret_message":"elsewhere","uid":6,"name":"Bob","companyUserInfo":[{"cid":2},{"cid":3}],
         "oss_session_bucket":"s","oss_file_bucket":"f","oss_upgrade_bucket":"up"}})",
       -1004, 6, "Bob", 2, "preset", "up"},
      {"no name: the text says why", R"({"login":{"ret_code":0,"ret_message":"no name","uid":7,"oss_upgrade_bucket":"up"}})",
       0, 7, "", 0, "no name", "up"},
      {"no upgrade bucket", R"({"login":{"ret_code":-1004,"ret_message":"no bucket","uid":8,"name":"Cy"}})", -1004, 8,
       "Cy", 0, "no bucket", ""},
      {"refused", R"({"password":"another digest"})", -1002, 0, "", 0, "wrong password", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case configured; the settings of a case name only the fields it
    // needs, and leftovers would mix with them.
    Signin(std::string(R"({"reset":true})"));
    Signin(c.config);
    ConnectAndKey();
    uiadaptor::LoginRsp login;
    login.m_rmsg = "preset";
    // A refused login also returns 0, because a reply did arrive. The refusal shows only in
    // m_rcode.
    ASSERT_EQ(Login(&login), 0);
    EXPECT_EQ(login.m_rcode, c.code);
    EXPECT_EQ(login.uid, c.uid);
    EXPECT_EQ(login.name, c.user);
    EXPECT_EQ(login.company_list.size(), c.companies);
    EXPECT_EQ(login.m_rmsg, c.text);
    EXPECT_EQ(login.oss_upgrade_bucket, c.upgrade);
  }
}

TEST_F(SigninCommandsTest, LoginTransportFailuresAndEmptyReply) {
  ConnectAndKey();
  Script(7, R"([{"cmdid":8,"empty":true}])", 1);
  uiadaptor::LoginRsp login;
  // A marker that no reply here contains, so an untouched code can be told from a code of 0.
  login.m_rcode = 42;
  EXPECT_EQ(Login(&login), -996);
  EXPECT_EQ(login.m_rmsg, "Response message has no code element");
  EXPECT_EQ(login.m_rcode, 42);

  // A reply without its required text does not parse: the text is emptied
  // and the code left as it was.
  Script(7, HexReply(8, "0800"), 1);  // ret_code 0, no ret_message
  login.m_rmsg = "preset";
  EXPECT_EQ(Login(&login), -996);
  EXPECT_EQ(login.m_rmsg, "");
  // The broken reply did carry ret_code 0. That 42 is still there shows that nothing is taken from
  // a reply that fails to parse, not even the fields before the gap.
  EXPECT_EQ(login.m_rcode, 42);
  EXPECT_EQ(login.uid, 0);

  // Silence: three tries, then the transport's code.
  filter->SetTimeoutScale(0.02);
  // No count is given, so the silence covers all three tries. With a count of 1, as above, it
  // would end after the first.
  Script(7, "[]");
  EXPECT_EQ(Login(&login), -997);
  EXPECT_EQ(login.m_rmsg, "");
}

TEST_F(SigninCommandsTest, VerificationCodes) {
  ConnectAndKey();
  uiadaptor::MessageResponseBase sent;
  // The last argument asks for the check of the number: true sends check_mobile = 1, false leaves
  // the field out, as the recorded requests show further down.
  ASSERT_EQ(util::MessageHanderGetVeriCodeReqV1::SyncSendMessage(&sent, "13900000000", filter.get(), true), 0);
  EXPECT_EQ(sent.m_rcode, 0);
  ASSERT_EQ(util::MessageHanderGetVeriCodeReqV1::SyncSendMessage(&sent, "13900000000", filter.get(), false), 0);
  Signin(R"({"veriSendCode":-5})");
  ASSERT_EQ(util::MessageHanderGetVeriCodeReqV1::SyncSendMessage(&sent, "13900000000", filter.get(), true), 0);
  EXPECT_EQ(sent.m_rcode, -5);  // an unsigned code on the wire reads signed
  EXPECT_EQ(sent.m_rmsg, "cannot send");
  Settle();
  const auto requests = Received(60);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0]["ciphered"].asBool());
  // The request carries uid 0 in its header, unlike the login, which uses 1.
  EXPECT_EQ(requests[0]["header"]["uid"].asInt(), 0);
  EXPECT_EQ(requests[0]["body"]["mobile"].asString(), "13900000000");
  EXPECT_EQ(requests[0]["body"]["check_mobile"].asInt(), 1);
  EXPECT_FALSE(requests[1]["body"].isMember("check_mobile"));
  // The bytes are the tag of field 1 (0a), the length 11 (0b) and the eleven digits in ASCII, with
  // nothing after them.
  EXPECT_EQ(requests[1]["bodyHex"].asString(), "0a0b3133393030303030303030");  // field 1 alone

  uiadaptor::VerifyCodeRsp verify;
  ASSERT_EQ(util::MessageHanderCheckVerifyCodeReqV1::SyncSendMessage(&verify, "13900000000", "246810", filter.get(), 3),
            0);
  EXPECT_EQ(verify.m_rcode, 0);
  EXPECT_EQ(verify.uid, 1001);
  Settle();
  const Json::Value check = Received(5).at(0);
  EXPECT_EQ(check["header"]["uid"].asInt(), 0);
  EXPECT_EQ(check["body"]["veri_code"].asString(), "246810");
  EXPECT_EQ(check["body"]["type"].asInt(), 3);

  // A fresh record, so that uid 0 after the wrong code cannot be confused with the 1001 of the
  // check before.
  uiadaptor::VerifyCodeRsp wrong;
  ASSERT_EQ(util::MessageHanderCheckVerifyCodeReqV1::SyncSendMessage(&wrong, "13900000000", "111111", filter.get(), 3),
            0);
  EXPECT_EQ(wrong.m_rcode, -1);
  EXPECT_EQ(wrong.m_rmsg, "wrong code");
  EXPECT_EQ(wrong.uid, 0);

  // Success without uid leaves 0; a reply without its text does not parse.
  im::CheckVeriCodeRsp no_uid;
  no_uid.set_ret_code(0);
  // An empty text that has been set counts as present in protobuf, so this reply parses. The reply
  // further down never sets it and is rejected.
  no_uid.set_ret_message("");
  Script(5, HexReply(6, PartialHex(no_uid)), 1);
  uiadaptor::VerifyCodeRsp plain;
  ASSERT_EQ(util::MessageHanderCheckVerifyCodeReqV1::SyncSendMessage(&plain, "139", "246810", filter.get(), 3), 0);
  EXPECT_EQ(plain.m_rcode, 0);
  EXPECT_EQ(plain.uid, 0);
  im::CheckVeriCodeRsp no_text;
  no_text.set_uid(9);
  no_text.set_ret_code(0);
  // PartialHex is needed because ordinary protobuf serialization insists on the required fields,
  // and this message lacks one on purpose.
  Script(5, HexReply(6, PartialHex(no_text)), 1);
  EXPECT_EQ(util::MessageHanderCheckVerifyCodeReqV1::SyncSendMessage(&plain, "139", "246810", filter.get(), 3), -996);
  // The rejected reply carried uid 9; the record still holds 0, so nothing leaked out of it.
  EXPECT_EQ(plain.uid, 0);
  EXPECT_TRUE(FailedChecks().empty());
}

}  // namespace
}  // namespace protocol_test
