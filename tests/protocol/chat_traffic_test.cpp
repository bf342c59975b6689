// The chat-traffic commands against the chat-server fixture's chat service:
// two signed-in users exchanging a message, read reports, the session
// commands, the session list and history pages, object-store tokens, the
// organisation fetch and push, and the resend rules of a message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "chat_support.h"
#include "protocol/handlers/message_hander_get_aliyun_oss_token_v1.h"
#include "protocol/handlers/message_hander_get_latest_session_msg_v1.h"
#include "protocol/handlers/message_hander_get_organization_v1.h"
#include "protocol/handlers/message_hander_get_session_info_v1.h"
#include "protocol/handlers/message_hander_get_session_msg_list_v1.h"
#include "protocol/handlers/message_hander_message_notification_v1.h"
#include "protocol/handlers/message_hander_message_send_v1.h"
#include "protocol/handlers/message_hander_report_readed_msg_v1.h"
#include "protocol/handlers/message_hander_session_change_property_v1.h"
#include "protocol/handlers/message_hander_session_create_v1.h"
#include "protocol/handlers/message_hander_session_member_change_v1.h"
#include "protocol/handlers/message_hander_session_name_change_v1.h"
#include "records/notifications.h"
#include "support/protocol_test_base.h"

namespace chat_test {
namespace {

using protocol_test::ChatServerProcess;
using protocol_test::LogCapture;

// These ids appear again as plain numbers in the JSON of kDataSet and in the expected member
// lists, so a change here has to be repeated there.
constexpr uint32_t kAnn = 11;
constexpr uint32_t kBob = 22;
constexpr int kSession = 500;

// Session 500 of Ann and Bob with two messages, and session 600 of Ann alone.
constexpr char kDataSet[] = R"({"op":"chat.load","data":{"sessions":[
  {"session_id":500,"session_type":2,"members":[11,22],"name":"team","create_time":"1600000000000",
   "messages":[{"from_id":22,"msg_content":"one","msg_time":"1600000001000"},
               {"from_id":11,"msg_content":"two","msg_time":"1600000002000"}]},
  {"session_id":600,"session_type":2,"members":[11,33],"report_type":6}]}})";

// Each test runs against its own server process, loaded with kDataSet, so message ids and request
// logs start afresh. The two clients are not signed in here; a test signs in the ones it needs.
// ControlOk talks to the fixture directly and bypasses the client code under test.
class ChatTrafficTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown.
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    ControlOk(server, kDataSet);
  }
  // The clients close before the server stops, so that none of them sees its connection vanish and
  // starts reconnecting. Bob is closed here even in tests that never signed him in.
  void TearDown() override {
    ann.Close();
    bob.Close();
    server.Stop();
  }
  // Returns the requests recorded for one command id, oldest first. Reading does not clear the
  // record: the silent-server test reads two entries and later finds its next send from index 2
  // on.
  Json::Value Requests(int cmdid) {
    return ControlOk(server, R"({"op":"chat.requests","cmdid":)" + std::to_string(cmdid) + "}")["requests"];
  }
  // Returns the whole answer, since the tests look at both lists in it: "acks" for what arrived
  // and "missing" for pushes without an acknowledgement.
  Json::Value Acks() { return ControlOk(server, R"({"op":"chat.acks"})"); }

  // Members are destroyed in reverse order, so being declared first keeps the log capture alive
  // until the clients and the server are gone.
  LogCapture log;
  ChatServerProcess server;
  ChatClient ann;
  ChatClient bob;
};

// Gives nullptr when the notification is of another type, which the callers assert on before
// reading fields. The pointer does not own the object, so the notes vector it came from has to
// stay in scope.
template <class T>
T* As(const uiadaptor::NotificationPtr& n) {
  return dynamic_cast<T*>(n.get());
}

TEST_F(ChatTrafficTest, MessageReachesTheOtherUserAndIsAcknowledged) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  // The read flag given at sign-in comes back as is_readed 1 in Bob's acknowledgement, checked at
  // the end of this test.
  ASSERT_TRUE(bob.SignIn(server, kBob, /*read_flag=*/1));

  uiadaptor::MsgDataRsp sent;
  // Preset so that the check after the call can show that the reply does not overwrite it.
  sent.msg_unsent_seq = 9;
  ASSERT_EQ(util::MessageHanderMessageSendV1::SyncSendMessage(ann.filter(), kAnn, 2, 1, 0, kSession, "hello Bob",
                                                              &sent),
            0);
  EXPECT_EQ(sent.m_rcode, 0);
  EXPECT_EQ(sent.session_id, kSession);
  // Ids count up within the session: kDataSet loads two messages, so this one gets id 3 and names
  // 2 as its predecessor.
  EXPECT_EQ(sent.msg_id, 3);
  EXPECT_EQ(sent.preMsgId, 2);
  // The server stamps the message, so its time must lie after that of the last loaded message,
  // 1600000002000.
  EXPECT_GT(sent.creat_time, 1600000002000);
  EXPECT_EQ(sent.msg_unsent_seq, 9);

  const auto notes = bob.owner.WaitNotifications(1, 5s);
  ASSERT_EQ(notes.size(), 1u);
  auto* pushed = As<uiadaptor::MessageDataNotification>(notes[0]);
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->source_id, static_cast<int>(kAnn));
  EXPECT_EQ(pushed->msg_data.msg_id, 3);
  EXPECT_EQ(pushed->msg_data.session_id, kSession);
  EXPECT_EQ(pushed->msg_data.session_type, 2);
  EXPECT_EQ(pushed->msg_data.msg_from_uid, static_cast<int>(kAnn));
  // Sender and receiver must hold the same time stamp for the message, so the pushed value is
  // compared with the one in Ann's reply.
  EXPECT_EQ(pushed->msg_data.msg_update_time, sent.creat_time);
  EXPECT_EQ(pushed->msg_data.previous_msg_id_of_this_session_in_server, 2);
  EXPECT_EQ(pushed->msg_data.msg_body, "hello Bob");

  // The fixture checked the acknowledgement it asked for.
  Json::Value acks;
  // Bob's notification can be seen here before his acknowledgement has reached the fixture, so
  // this polls up to 200 times at 10 ms, about two seconds, instead of reading once.
  for (int i = 0; i < 200; ++i) {
    acks = Acks();
    if (acks["acks"].size() > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(acks["acks"].size(), 1u) << acks.toStyledString();
  const Json::Value& ack = acks["acks"][0];
  EXPECT_TRUE(ack["ok"].asBool()) << ack.toStyledString();
  // The acknowledgement repeats the seq of the push, which is how the fixture can tell which push
  // it belongs to.
  EXPECT_EQ(ack["seq"].asInt(), pushed->seq);
  EXPECT_EQ(ack["uid"].asUInt(), kBob);
  EXPECT_EQ(ack["is_readed"].asInt(), 1);
  EXPECT_EQ(acks["missing"].size(), 0u);
  // The request carried what a sent message carries, and nothing more.
  const Json::Value request = Requests(1101)[0]["body"];
  EXPECT_EQ(request["from_id"].asUInt(), kAnn);
  // These three values are assigned by the server and reach the sender in the reply, so the
  // request must leave the keys out rather than send zeros.
  EXPECT_FALSE(request.isMember("msg_time"));
  EXPECT_FALSE(request.isMember("msg_id"));
  EXPECT_FALSE(request.isMember("preMsgId"));
}

// The fixture reports a wrong acknowledgement and a missing one.
TEST_F(ChatTrafficTest, WrongAndMissingAcknowledgementsAreReported) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  // With automatic acknowledgement off, the one sent by hand below is the only one the fixture can
  // receive from Bob.
  ASSERT_TRUE(bob.SignIn(server, kBob, 0, /*acknowledge=*/false));
  for (const char* text : {"first", "second"}) {
    uiadaptor::MsgDataRsp sent;
    ASSERT_EQ(util::MessageHanderMessageSendV1::SyncSendMessage(ann.filter(), kAnn, 2, 1, 0, kSession, text, &sent), 0);
  }
  const auto notes = bob.owner.WaitNotifications(2, 5s);
  ASSERT_EQ(notes.size(), 2u);
  // The seq is that of the first push but the message id 99 is wrong, so the fixture can match the
  // push and still has to object to the id. The second push is deliberately left unanswered.
  EXPECT_EQ(util::MessageHanderMessageNotificationV1::AsyncSendMessage(bob.filter(), kBob, kAnn, kSession, 99, 0,
                                                                       static_cast<uint32_t>(notes[0]->seq)),
            0);
  Json::Value acks;
  // A null Json::Value has size 0, so the first pass runs. The sleep sits in the step expression,
  // which means it also happens once after the acknowledgement has been fetched.
  for (int i = 0; i < 200 && acks["acks"].size() == 0; ++i, std::this_thread::sleep_for(10ms)) acks = Acks();
  ASSERT_EQ(acks["acks"].size(), 1u);
  EXPECT_FALSE(acks["acks"][0]["ok"].asBool());
  EXPECT_EQ(acks["acks"][0]["problems"][0].asString(), "msg_id 99");
  ASSERT_EQ(acks["missing"].size(), 1u);
  // The first push counts as answered even though its acknowledgement was wrong, which leaves just
  // the second one missing.
  EXPECT_EQ(acks["missing"][0]["seq"].asInt(), notes[1]->seq);
}

TEST_F(ChatTrafficTest, ReadReportsAreReportedPushedAndAcknowledged) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  // A second sign-in of the same user: a read report sent from one connection is pushed to the
  // other, so that both agree on the read position.
  ChatClient ann_elsewhere;
  ASSERT_TRUE(ann_elsewhere.SignIn(server, kAnn));

  uiadaptor::ReportReadedMsgRsp read;
  read.m_rmsg = "kept";
  // The last two numbers are the message id and the start message id. Here they are 2 and 0, and
  // the zero start keeps start_msg_id out of the request, as checked below.
  ASSERT_EQ(util::MessageHanderReportReadedMsgV1::SyncSendMessage(ann.filter(), kAnn, kSession, 2, 0, &read), 0);
  EXPECT_EQ(read.m_rcode, 0);
  EXPECT_EQ(read.m_rmsg, "kept");  // the reply's "read" is never copied

  const auto notes = ann_elsewhere.owner.WaitNotifications(1, 5s);
  ASSERT_EQ(notes.size(), 1u);
  auto* report = As<uiadaptor::MessageReadedReportNotification>(notes[0]);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->session_id, kSession);
  EXPECT_EQ(report->latest_readed_message_id, 2);
  EXPECT_EQ(report->source_id, static_cast<int>(kAnn));

  // A failure code is not a reason to copy the text either; a removal sends
  // its start message id, a read report none.
  uiadaptor::ReportReadedMsgRsp failed;
  // Session 999 is not loaded. The call still returns 0 because a reply arrived; the server's
  // refusal is found in m_rcode, so callers have to check both.
  ASSERT_EQ(util::MessageHanderReportReadedMsgV1::SyncSendMessage(ann.filter(), kAnn, 999, 2, 0, &failed), 0);
  EXPECT_EQ(failed.m_rcode, -2005);
  EXPECT_EQ(failed.m_rmsg, "");
  uiadaptor::ReportReadedMsgRsp removed;
  ASSERT_EQ(util::MessageHanderReportReadedMsgV1::SyncSendMessage(ann.filter(), kAnn, kSession, 0, 2, &removed), 0);
  // The fixture has logged the read report, the refused one and the removal in that order, hence
  // index 0 for the first and 2 for the last.
  const Json::Value requests = Requests(1107);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0]["body"].isMember("start_msg_id"));
  EXPECT_EQ(requests[2]["body"]["start_msg_id"].asInt(), 2);
  EXPECT_EQ(requests[2]["body"]["msg_id"].asInt(), 0);

  Json::Value acks;
  for (int i = 0; i < 200 && acks["acks"].size() == 0; ++i, std::this_thread::sleep_for(10ms)) acks = Acks();
  ASSERT_EQ(acks["acks"].size(), 1u);
  EXPECT_TRUE(acks["acks"][0]["ok"].asBool()) << acks.toStyledString();
  // Comparing the seq ties the acknowledgement to the read report that the second connection
  // received.
  EXPECT_EQ(acks["acks"][0]["seq"].asInt(), report->seq);
  // TearDown knows only ann and bob, so this local client is closed here, while the server is
  // still running.
  ann_elsewhere.Close();
}

// The steps build on each other: the session created first is extended, renamed and pinned, and
// the session info fetched afterwards must show the sum of these changes. Reordering them changes
// what the later checks expect.
TEST_F(ChatTrafficTest, SessionCommands) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));

  uiadaptor::SessionCreateRsp created;
  ASSERT_EQ(util::MessageHanderSessionCreateV1::SyncSendMessage(ann.filter(), kAnn, 2, {22, 33}, &created), 0);
  EXPECT_EQ(created.m_rcode, 0);
  EXPECT_GT(created.session_id, 0);
  EXPECT_GT(created.create_time, 0);
  const Json::Value create = Requests(1001)[0];
  // The header addresses the first of the given members, 22 out of {22, 33}.
  EXPECT_EQ(create["header"]["touid"].asInt(), 22);
  EXPECT_EQ(create["body"]["session_type"].asInt(), 2);
  // Creating a session leaves the name key out altogether, whereas the rename below sends it even
  // when the name is empty.
  EXPECT_FALSE(create["body"].isMember("session_name"));

  uiadaptor::SessionMemberChgRsp added;
  // Change type 1 adds the listed users; 44 turns up in the member list of the session info
  // further down.
  ASSERT_EQ(util::MessageHanderSessionMemberChangeV1::SyncSendMessage(ann.filter(), kAnn, created.session_id, 1, {44},
                                                                      &added),
            0);
  EXPECT_EQ(added.m_rcode, 0);
  EXPECT_EQ(added.session_id, created.session_id);
  uiadaptor::SessionMemberChgRsp missing;
  ASSERT_EQ(util::MessageHanderSessionMemberChangeV1::SyncSendMessage(ann.filter(), kAnn, 999, 2, {11}, &missing), 0);
  EXPECT_EQ(missing.m_rcode, -2005);
  // Unlike the read report, this command copies the server's text into the record along with the
  // code.
  EXPECT_EQ(missing.m_rmsg, "no such session");

  uiadaptor::SessionNameChgRsp renamed;
  // An empty name is a valid new value, so the key must still be in the request; leaving it out
  // would not say that the name is to be cleared.
  ASSERT_EQ(util::MessageHanderSessionNameChangeV1::SyncSendMessage(ann.filter(), kAnn, created.session_id, "",
                                                                    &renamed),
            0);
  EXPECT_EQ(renamed.m_rcode, 0);
  EXPECT_TRUE(Requests(1005)[0]["body"].isMember("session_name"));

  // Each property is passed by pointer and nullptr means "leave as it is". That keeps a pinned
  // value of 0 apart from no change, and is why the value needs a variable whose address can be
  // taken.
  const uint8_t pin = 1;
  uiadaptor::MessageResponseBase pinned;
  ASSERT_EQ(util::MessageHanderSessionChangePropertyV1::SyncSendMessage(ann.filter(), kAnn, created.session_id,
                                                                        nullptr, nullptr, &pin, &pinned),
            0);
  uiadaptor::MessageResponseBase untouched;
  // With all three pointers null a request is still sent, but without the pinned key. The session
  // info below still reports the session as pinned, so such a request changes nothing there.
  ASSERT_EQ(util::MessageHanderSessionChangePropertyV1::SyncSendMessage(ann.filter(), kAnn, created.session_id,
                                                                        nullptr, nullptr, nullptr, &untouched),
            0);
  const Json::Value property = Requests(1009);
  EXPECT_EQ(property[0]["body"]["pinned"].asInt(), 1);
  EXPECT_FALSE(property[1]["body"].isMember("pinned"));
  EXPECT_FALSE(property[0]["body"].isMember("name"));
  EXPECT_FALSE(property[0]["body"].isMember("img_url"));

  uiadaptor::GetSessionInfoRsp info;
  ASSERT_EQ(util::MessageHanderGetSessionInfoV1::SyncSendMessage(ann.filter(), kAnn, created.session_id, &info), 0);
  EXPECT_EQ(info.m_rcode, 0);
  EXPECT_EQ(info.session_type, 2);
  EXPECT_EQ(info.master_id, static_cast<int>(kAnn));
  // The creator 11 is a member without having been listed at creation; 22 and 33 come from the
  // creation and 44 from the member change.
  EXPECT_EQ(info.member_id_list, (std::vector<int>{11, 22, 33, 44}));
  EXPECT_TRUE(info.pinned);
  EXPECT_EQ(info.session_name, "");
  EXPECT_EQ(info.create_time, created.create_time);

  uiadaptor::GetSessionInfoRsp unknown_type;
  ASSERT_EQ(util::MessageHanderGetSessionInfoV1::SyncSendMessage(ann.filter(), kAnn, 600, &unknown_type), 0);
  // Session 600 is loaded with report_type 6. The reply ends in -982 with the session id and type
  // already filled in, but the members 11 and 33 of the data set are not handed over. A caller
  // must not read the empty list as a session without members.
  EXPECT_EQ(unknown_type.m_rcode, -982);
  EXPECT_EQ(unknown_type.session_id, 600);
  EXPECT_EQ(unknown_type.session_type, 2);
  EXPECT_TRUE(unknown_type.member_id_list.empty());

  uiadaptor::GetSessionInfoRsp gone;
  ASSERT_EQ(util::MessageHanderGetSessionInfoV1::SyncSendMessage(ann.filter(), kAnn, 999, &gone), 0);
  EXPECT_EQ(gone.m_rcode, -2005);
  EXPECT_EQ(gone.m_rmsg, "no such session");
}

TEST_F(ChatTrafficTest, SessionListAndHistoryPages) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  // On top of the two loaded messages these three get the ids 3, 4 and 5, which the list and the
  // pages below rely on.
  for (const char* text : {"three", "four", "five"}) {
    uiadaptor::MsgDataRsp sent;
    ASSERT_EQ(util::MessageHanderMessageSendV1::SyncSendMessage(ann.filter(), kAnn, 2, 1, 0, kSession, text, &sent), 0);
  }

  uiadaptor::GetLatestSessionMsgRsp list;
  ASSERT_EQ(util::MessageHanderGetLatestSessionMsgV1::SyncSendMessage(ann.filter(), kAnn, 0, 0, &list), 0);
  // With both trailing arguments zero the request goes out with get_type 1.
  EXPECT_EQ(Requests(1103)[0]["body"]["get_type"].asInt(), 1);
  // Session 600 has no message and goes to the read positions.
  ASSERT_EQ(list.m_session_msg_list.size(), 1u);
  const uiadaptor::SessionData& session = list.m_session_msg_list[0];
  EXPECT_EQ(session.session_id, kSession);
  EXPECT_EQ(session.last_message_id, 5);
  EXPECT_EQ(session.latest_message_text, "five");
  EXPECT_EQ(session.last_message_from_uid, static_cast<int>(kAnn));
  EXPECT_EQ(session.name, "team");
  EXPECT_EQ(session.muti_persion_session_uid_list, (std::vector<int>{11, 22}));
  // Times travel as decimal texts and arrive as integers; this one is too large for 32 bits.
  EXPECT_EQ(session.create_time, 1600000000000);
  ASSERT_EQ(list.m_unreaded_msg_list.size(), 1u);
  EXPECT_EQ(list.m_unreaded_msg_list[0].session_id, 600);

  uiadaptor::GetSessionMsgListRsp page;
  // Start id 0 asks for the newest messages and 3 is the page size, so the page holds 5, 4 and 3,
  // newest first. The closing 2 is the session type seen in the request.
  ASSERT_EQ(util::MessageHanderGetSessionMsgListV1::SyncSendMessage(ann.filter(), kAnn, kSession, 0, 3, 0, 2, &page), 0);
  ASSERT_EQ(page.m_msg_list.size(), 3u);
  EXPECT_EQ(page.m_msg_list[0].msg_id, 5);
  EXPECT_EQ(page.m_msg_list[2].msg_id, 3);
  // The page is full and ends at message 3 while 1 and 2 are still on the server, so its oldest
  // entry is marked as possibly having a gap before it.
  EXPECT_TRUE(page.m_msg_list[2].msg_may_has_miss_msg_before);
  EXPECT_FALSE(page.m_msg_list[0].msg_may_has_miss_msg_before);
  // History entries leave the predecessor id at 0, whereas a pushed message fills it in.
  EXPECT_EQ(page.m_msg_list[0].previous_msg_id_of_this_session_in_server, 0);
  const Json::Value request = Requests(1105)[0]["body"];
  EXPECT_EQ(request["msg_sort_type"].asInt(), 1);
  EXPECT_EQ(request["session_type"].asInt(), 2);

  uiadaptor::GetSessionMsgListRsp oldest;
  // A start id counts as part of the page: from 2 backwards there are just 2 and 1. Two entries
  // for a page size of 3 mean that the beginning was reached, so the oldest one carries no gap
  // mark.
  ASSERT_EQ(util::MessageHanderGetSessionMsgListV1::SyncSendMessage(ann.filter(), kAnn, kSession, 2, 3, 0, 2, &oldest),
            0);
  ASSERT_EQ(oldest.m_msg_list.size(), 2u);
  EXPECT_FALSE(oldest.m_msg_list[1].msg_may_has_miss_msg_before);
  EXPECT_EQ(oldest.m_msg_list[1].msg_body, "one");
}

TEST_F(ChatTrafficTest, ObjectStoreTokenNeverKeepsTheTextNorLogsTheCredentials) {
  ControlOk(server, R"({"op":"chat.load","data":{"token":{"accessKeyId":"AKID-9f3e","accessKeySecret":"SECRET-77c1",
      "securityToken":"STS-41aa","expire_seconds":"3600","timestamp":"1700000000"}}})");
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  uiadaptor::GetAliyunOssTokenRsp token;
  // These additional store ids are an optional last argument; the later calls in this test omit
  // it.
  const std::vector<int> more = {501, 502};
  ASSERT_EQ(util::MessageHanderGetAliyunOssTokenV1::SyncSendMessage(ann.filter(), kAnn, 1, kSession, 0, &token, &more),
            0);
  EXPECT_EQ(token.m_rcode, 0);
  EXPECT_EQ(token.m_rmsg, "");
  EXPECT_EQ(token.oss_token.accessKeyId, "AKID-9f3e");
  EXPECT_EQ(token.oss_token.accessKeySecret, "SECRET-77c1");
  EXPECT_EQ(token.oss_token.securityToken, "STS-41aa");
  EXPECT_EQ(token.oss_token.expire_seconds, 3600u);
  EXPECT_EQ(token.oss_token.timestamp, 1700000000u);
  // The fetch time must be a multiple of 1000.
  EXPECT_EQ(token.oss_token.fetch_time % 1000, 0);
  const Json::Value request = Requests(1200)[0]["body"];
  // No argument of this call is 7, so the value is set on the way out and not by the caller.
  EXPECT_EQ(request["opt_type"].asInt(), 7);
  EXPECT_EQ(request["more_store_id"].size(), 2u);
  // The credentials are distinctive texts, so a hit anywhere in the captured log can only come
  // from the token. The secret is added to the failure output to tell which one was found.
  for (const char* secret : {"AKID-9f3e", "SECRET-77c1", "STS-41aa"}) EXPECT_EQ(log.Count(secret), 0u) << secret;

  // A failure keeps the record's own text; a success without token gives an empty one.
  ControlOk(server, R"({"op":"script","cmdid":1200,"times":1,"reply":[{"type":"im.GetOssTokenRsp",
      "body":{"ret_code":4294967291,"ret_message":"refused"}}]})");
  uiadaptor::GetAliyunOssTokenRsp refused;
  ASSERT_EQ(util::MessageHanderGetAliyunOssTokenV1::SyncSendMessage(ann.filter(), kAnn, 2, 7, 0, &refused), 0);
  // The scripted 4294967291 is 2^32 - 5 and reads as -5 once taken as a signed 32-bit number. The
  // server's "refused" is not copied.
  EXPECT_EQ(refused.m_rcode, -5);
  EXPECT_EQ(refused.m_rmsg, "");
  // The scripted refusal applied to one request, so the next one is answered from the loaded data
  // again, and there the token is now removed.
  ControlOk(server, R"({"op":"chat.load","data":{"token":null}})");
  uiadaptor::GetAliyunOssTokenRsp empty;
  ASSERT_EQ(util::MessageHanderGetAliyunOssTokenV1::SyncSendMessage(ann.filter(), kAnn, 1, kSession, 0, &empty), 0);
  EXPECT_EQ(empty.m_rcode, 0);
  EXPECT_EQ(empty.oss_token.accessKeyId, "");
  EXPECT_EQ(empty.oss_token.expire_seconds, 0u);
  // The fetch time is set even when the reply brought no token, so it cannot serve as a sign that
  // credentials are present.
  EXPECT_GT(empty.oss_token.fetch_time, 0);
}

// Two companies; update_time values of 2^63 and above travel as decimal texts.
constexpr char kOrganizations[] = R"({"op":"chat.load","data":{"organizations":[
  {"company":{"cid":1,"full_name":"One","update_time":"9223372036854775808","city":"North"},
   "companyUser":[{"cid":1,"uid":11,"update_time":"5","username":"Ann","belong_department":",7,x9,,8,"},
                  {"cid":1,"uid":12,"update_time":"18446744073709551615","status":0,"opt_type":1}],
   "department":[{"cid":1,"pid":7,"name":"Sales","ppid":0,"update_time":"6","manager":"11"}]},
  {"company":{"cid":2,"full_name":"Two","update_time":"3"}},
  {"company":{"cid":3,"full_name":"Three","update_time":"4"}}]}})";

TEST_F(ChatTrafficTest, OrganisationFetch) {
  ControlOk(server, kOrganizations);
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  uiadaptor::GetOrganizationRsp whole;
  // A preset that the call has to replace with the largest time found in the reply.
  whole.max_update_time = 77;
  ASSERT_EQ(util::MessageHanderGetOrganizationV1::SyncSendMessage(ann.filter(), kAnn, {1, 2}, 0, &whole), 0);
  EXPECT_EQ(whole.m_rcode, 0);
  ASSERT_EQ(whole.m_login_company_user_info_list.size(), 2u);
  // The user entry with 2^64 - 1 has the largest time. Kept in a signed field it is -1, so a
  // signed comparison would have picked the department's 6, or the preset 77, instead.
  EXPECT_EQ(static_cast<uint64_t>(whole.max_update_time), 18446744073709551615ull);
  const auto& one = whole.m_login_company_user_info_list[0];
  EXPECT_EQ(one.company_info.cid, 1);
  EXPECT_EQ(one.company_info.city, "North");
  EXPECT_EQ(static_cast<uint64_t>(one.company_info.update_time), 9223372036854775808ull);
  ASSERT_EQ(one.m_users_list.size(), 2u);
  // From ",7,x9,,8," the empty pieces are skipped and "x9" is dropped with the log line checked
  // below, which leaves 7 and 8.
  EXPECT_EQ(one.m_users_list[0].belongs_deparmentid_list, (std::vector<int>{7, 8}));
  // The first user carries no status and gets 1; the second sends an explicit 0, which must not be
  // mistaken for a missing value.
  EXPECT_EQ(one.m_users_list[0].user_status, 1);
  EXPECT_EQ(one.m_users_list[1].user_status, 0);
  // This user has opt_type 1 together with status 0 and comes out as operation type 2. In the push
  // test below, opt_type 1 without a status stays 1.
  EXPECT_EQ(one.m_users_list[1].operation_type, 2);
  ASSERT_EQ(one.m_deparments_list.size(), 1u);
  EXPECT_EQ(one.m_deparments_list[0].manager_uid_list, std::vector<int>{11});
  EXPECT_EQ(log.Count("'x9' in id list of im.GetOrganizationRsp"), 1u);
  const Json::Value request = Requests(9)[0]["body"];
  EXPECT_EQ(request["update_time"].asString(), "0");
  EXPECT_EQ(request["cid"].size(), 2u);

  // Changes after a time stamp: only what is newer, compared unsigned.
  uiadaptor::GetOrganizationRsp changes;
  // The limit is 2^63, passed through a signed parameter. Company 1 has exactly this time and so
  // is not newer; of its users only 12, with 2^64 - 1, is. Company 3 with time 4 is older, yet
  // still yields an entry, one without company data.
  ASSERT_EQ(util::MessageHanderGetOrganizationV1::SyncSendMessage(ann.filter(), kAnn, {1, 3},
                                                                    static_cast<int64_t>(9223372036854775808ull),
                                                                    &changes),
            0);
  ASSERT_EQ(changes.m_login_company_user_info_list.size(), 2u);
  EXPECT_EQ(changes.m_login_company_user_info_list[0].m_users_list.size(), 1u);
  EXPECT_EQ(changes.m_login_company_user_info_list[1].company_info.cid, 0);  // an entry without company
  EXPECT_EQ(static_cast<uint64_t>(changes.max_update_time), 18446744073709551615ull);
}

TEST_F(ChatTrafficTest, OrganisationPushIsMergedOntoTheCache) {
  ASSERT_TRUE(bob.SignIn(server, kBob));
  uiadaptor::CompanyUserData cached;
  cached.uid = 11;
  cached.cid = 1;
  cached.username = "Ann";
  cached.mobile = "555";
  cached.belongs_deparmentid_list = {7};
  // The push carries only changed fields, so the handler needs these cached records to fill in the
  // rest.
  bob.owner.AddUser(cached);
  uiadaptor::DepartmentData department;
  department.cid = 1;
  department.pid = 7;
  department.name = "Sales";
  department.manager_uid_list = {11};
  bob.owner.AddDepartment(department);

  // User 11 and department 7 are in the cache, users 13 and 14 are not. The unknown ones are left
  // out of the notification, and since the second entry holds nothing but user 14, that entry
  // disappears as a whole.
  ControlOk(server, R"({"op":"push","frames":[{"cmdid":50,"seq":77,"uid":1,"type":"im.OrganizationUpdateNotify","body":{"organization":[
      {"companyUser":[{"cid":1,"uid":11,"update_time":"9","opt_type":1,"position":"Lead"},
                      {"cid":1,"uid":13,"update_time":"9","username":"Cy"}],
       "department":[{"cid":1,"pid":7,"name":"Sales and more","ppid":0,"update_time":"9","opt_type":1}]},
      {"companyUser":[{"cid":2,"uid":14,"update_time":"9"}]}]}}]})");
  const auto notes = bob.owner.WaitNotifications(1, 5s);
  ASSERT_EQ(notes.size(), 1u);
  auto* change = As<uiadaptor::ServerOrgnazationChangeNotification>(notes[0]);
  ASSERT_NE(change, nullptr);
  // The frame was sent with uid 1 and seq 77, but neither is passed on in this notification.
  EXPECT_EQ(change->source_id, 0);
  EXPECT_EQ(change->seq, 0);
  ASSERT_EQ(change->organization_list.size(), 1u);
  const auto& entry = change->organization_list[0];
  ASSERT_EQ(entry.m_users_list.size(), 1u);
  EXPECT_EQ(entry.m_users_list[0].position, "Lead");
  // The position comes from the push; the mobile number and the department list are missing there
  // and are kept from the cache.
  EXPECT_EQ(entry.m_users_list[0].mobile, "555");
  EXPECT_EQ(entry.m_users_list[0].belongs_deparmentid_list, std::vector<int>{7});
  EXPECT_EQ(entry.m_users_list[0].operation_type, 1);
  ASSERT_EQ(entry.m_deparments_list.size(), 1u);
  EXPECT_EQ(entry.m_deparments_list[0].name, "Sales and more");
  EXPECT_EQ(entry.m_deparments_list[0].manager_uid_list, std::vector<int>{11});
}

// Frames answering the registered but unused requests reach the base's default.
TEST_F(ChatTrafficTest, UnusedCommandRepliesEndInTheDefaultHandling) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  // Signing in may already have logged such lines, so the test counts from here.
  const size_t before = log.Count("Default message handling");
  ControlOk(server, R"({"op":"push","frames":[{"cmdid":16,"seq":5},{"cmdid":71,"seq":6}]})");
  // Pushed frames are handled on their own schedule, so this waits up to about two seconds for
  // both lines.
  for (int i = 0; i < 200 && log.Count("Default message handling") < before + 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(log.Count("Default message handling"), before + 2);
}

TEST_F(ChatTrafficTest, SilentServerGetsTheSameSequenceNumberAfterReconnect) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  ann.filter()->SetTimeoutScale(kShortTimeoutScale);
  // The fixture ignores one request, so the first try times out and the one after the reconnect is
  // answered.
  ControlOk(server, R"({"op":"chat.silent","cmdid":1101,"times":1})");
  uiadaptor::MsgDataRsp sent;
  ASSERT_EQ(util::MessageHanderMessageSendV1::SyncSendMessage(ann.filter(), kAnn, 2, 1, 0, kSession, "again", &sent), 0);
  // Both tries together made a single message: it takes id 3, right after the two loaded ones.
  EXPECT_EQ(sent.msg_id, 3);
  const Json::Value requests = Requests(1101);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["header"]["seq"], requests[1]["header"]["seq"]);
  EXPECT_GE(ann.owner.reconnects.load(), 1);

  // A count far above the number of tries, so that no try of the next send gets an answer.
  ControlOk(server, R"({"op":"chat.silent","cmdid":1101,"times":100})");
  uiadaptor::MsgDataRsp never;
  // Stale text that a failed send has to clear, so that it is not taken for the server's answer.
  never.m_rmsg = "stale";
  EXPECT_EQ(util::MessageHanderMessageSendV1::SyncSendMessage(ann.filter(), kAnn, 2, 1, 0, kSession, "lost", &never),
            -991);
  EXPECT_EQ(never.m_rmsg, "");
  const Json::Value silent = Requests(1101);
  // Two requests belong to the first send, and the second must add at least three. Index 2 is
  // therefore its first try, and all later ones must repeat that seq.
  ASSERT_GE(silent.size(), 2u + 3u);
  for (Json::ArrayIndex i = 3; i < silent.size(); ++i) EXPECT_EQ(silent[i]["header"]["seq"], silent[2]["header"]["seq"]);
}

TEST_F(ChatTrafficTest, ConnectionClosedMidRequestIsNotResent) {
  ASSERT_TRUE(ann.SignIn(server, kAnn));
  ann.filter()->SetTimeoutScale(kShortTimeoutScale);
  // The reconnect never finishes, so the connection stays down after the fixture closes it on
  // receiving the request.
  ann.owner.ScriptReconnect(protocol_test::FakeOwner::Reconnect::kHang);
  ControlOk(server, R"({"op":"chat.closeOn","cmdid":1101})");
  uiadaptor::MsgDataRsp sent;
  EXPECT_EQ(util::MessageHanderMessageSendV1::SyncSendMessage(ann.filter(), kAnn, 2, 1, 0, kSession, "cut", &sent), -998);
  // Gives a wrongly repeated request time to arrive before the count is taken.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Requests(1101).size(), 1u);
}

}  // namespace
}  // namespace chat_test
