// User, status and keep-alive commands on a signed-in fixture connection,
// the two presence pushes, and the handlers that are registered but unused.
#include <thread>

#include "protocol/handlers/message_hander_another_device_statu_notification_v1.h"
#include "protocol/handlers/message_hander_chg_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_user_info_v1.h"
#include "protocol/handlers/message_hander_invite_v1.h"
#include "protocol/handlers/message_hander_keep_alive_v1.h"
#include "protocol/handlers/message_hander_report_logout_event_v1.h"
#include "protocol/handlers/message_hander_update_user_info_v1.h"
#include "protocol/handlers/message_hander_user_status_change_notification_v1.h"
#include "records/notifications.h"
#include "signin_test_support.h"
#include "wire/ChgStatusNotify.pb.h"
#include "wire/UserInfo.pb.h"

namespace protocol_test {
namespace {

using util::MessageHanderKeepAliveV1;
using util::MessageHanderUpdateUserInfoV1;

// Exercises the commands and pushes of a client that is already online. SetUp signs in before each
// test, so the bodies start with a keyed connection and an owner marked online. Requests go out
// through blocking calls whose return code, record and bytes on the wire are checked; pushes go
// the other way, from Push through the registered handlers to the owner's notifications. Because
// frames on one connection stay in order, a keep-alive round trip also serves as a barrier behind
// earlier pushes. Tests that provoke silence shorten the filter's timeouts first.
class UserStatusTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    SignIn();
  }
  // Makes the server send frames nobody asked for. The "ok" only confirms the fixture's side, so a
  // caller must still wait until the client has handled them.
  void Push(const std::string& frames) {
    Json::Value c;
    c["op"] = "push";
    c["frames"] = ParseJson(frames);
    ASSERT_EQ(server.Control(c)["event"].asString(), "ok") << frames;
  }
  int KeepAlive(uiadaptor::KeepAliveRsp* out) { return MessageHanderKeepAliveV1::SyncSendMessage(filter.get(), kUid, out); }
};

TEST_F(UserStatusTest, KeepAlive) {
  uiadaptor::KeepAliveRsp alive;
  ASSERT_EQ(KeepAlive(&alive), 0);
  EXPECT_EQ(alive.m_rcode, 0);
  EXPECT_EQ(alive.interval, 60);
  Settle();
  const Json::Value request = Received(11).at(0);
  EXPECT_EQ(request["header"]["uid"].asUInt(), kUid);
  // A keep-alive has no body; the user is named in the header alone.
  EXPECT_EQ(request["header"]["bodylen"].asInt(), 0);

  Signin(R"({"keepAliveInterval":0})");
  uiadaptor::KeepAliveRsp zero;
  // The preset 9 shows that an interval of 0 is really written and not taken for a missing value.
  zero.interval = 9;
  ASSERT_EQ(KeepAlive(&zero), 0);
  EXPECT_EQ(zero.m_rcode, 0);
  EXPECT_EQ(zero.interval, 0);

  // A negative interval keeps its sign (the keep-alive thread then backs off).
  Signin(R"({"keepAliveInterval":-5})");
  uiadaptor::KeepAliveRsp negative;
  ASSERT_EQ(KeepAlive(&negative), 0);
  EXPECT_EQ(negative.m_rcode, 0);
  EXPECT_EQ(negative.interval, -5);

  Script(11, R"([{"cmdid":12,"empty":true}])", 1);
  uiadaptor::KeepAliveRsp empty;
  // With an empty body the return value and m_rcode agree on -996, unlike the silent case further
  // down, where they differ.
  EXPECT_EQ(KeepAlive(&empty), -996);
  EXPECT_EQ(empty.m_rcode, -996);
  EXPECT_EQ(empty.m_rmsg, "Response message has no code element");

  // Silence: the record reads -996 whatever the transport says.
  filter->SetTimeoutScale(0.05);
  // An empty frame list makes the fixture swallow one request without answering, so the call runs
  // into its shortened timeout and returns -991.
  Script(11, "[]", 1);
  uiadaptor::KeepAliveRsp silent;
  silent.m_rmsg = "preset";
  EXPECT_EQ(KeepAlive(&silent), -991);
  EXPECT_EQ(silent.m_rcode, -996);
  EXPECT_EQ(silent.m_rmsg, "");
}

TEST_F(UserStatusTest, UserShortInformation) {
  uiadaptor::GetUserShortInfoRsp users;
  ASSERT_EQ(util::MessageHanderGetUserInfoV1::SyncSendMessage(filter.get(), kUid, {1002, 1001, 4711}, &users), 0);
  // Three ids were asked for, but the fixture knows no 4711. Unknown ids are simply absent from
  // the answer, so a caller must match by uid and not by position.
  ASSERT_EQ(users.user_list.size(), 2u);
  EXPECT_EQ(users.user_list[0].uid, 1002);
  EXPECT_EQ(users.user_list[0].name, "Colleague");
  EXPECT_EQ(users.user_list[0].img_url, "");
  EXPECT_EQ(users.user_list[1].uid, 1001);
  EXPECT_EQ(users.user_list[1].img_url, "head/1001.png");
  EXPECT_EQ(users.user_list[1].operation_type, 0);

  uiadaptor::GetUserShortInfoRsp none;
  ASSERT_EQ(util::MessageHanderGetUserInfoV1::SyncSendMessage(filter.get(), kUid, {}, &none), 0);
  EXPECT_TRUE(none.user_list.empty());
  Settle();
  const auto requests = Received(19);
  ASSERT_EQ(requests.size(), 2u);
  // For 1001, which is 7 times 128 plus 105, the varint is e9 07: the low seven bits with the
  // continuation bit, then 7. Each id takes three bytes with its tag 08, nine in total.
  EXPECT_EQ(requests[0]["bodyHex"].asString(), "08ea0708e90708e724");  // one tag and varint per id, in order
  // An empty id list is still sent, as a request without body bytes.
  EXPECT_EQ(requests[1]["plainLength"].asInt(), 0);

  // A refusal takes only the text.
  im::GetUserInfoRsp refused;
  refused.set_ret_code(-9);
  refused.set_ret_message("not allowed");
  // The refusal carries a user on purpose, so that the empty list below proves it was ignored.
  refused.add_user_info_list()->set_uid(1002);
  Script(19, HexReply(20, PartialHex(refused)), 1);
  uiadaptor::GetUserShortInfoRsp out;
  ASSERT_EQ(util::MessageHanderGetUserInfoV1::SyncSendMessage(filter.get(), kUid, {1002}, &out), 0);
  EXPECT_EQ(out.m_rcode, -9);
  EXPECT_EQ(out.m_rmsg, "not allowed");
  EXPECT_TRUE(out.user_list.empty());
}

TEST_F(UserStatusTest, OwnProfileUpdate) {
  const std::string image = "head/new.png", signature = "Hello", password = "new digest";
  uiadaptor::UpdateUserInfoRsp out;
  // Null pointers mark fields that are not to change. Among the nine pointers the image is first,
  // the signature fifth and the password last.
  ASSERT_EQ(MessageHanderUpdateUserInfoV1::SyncSendMessage(filter.get(), kUid, 1001, &image, nullptr, nullptr, nullptr,
                                                           &signature, nullptr, nullptr, nullptr, &password, &out),
            0);
  EXPECT_EQ(out.m_rcode, 0);
  EXPECT_EQ(out.uid, 1001);
  Settle();
  const Json::Value body = Received(17).at(0)["body"];
  EXPECT_EQ(body["uid"].asInt(), 1001);
  EXPECT_EQ(body["img_url"].asString(), image);
  EXPECT_EQ(body["personal_sig"].asString(), signature);
  EXPECT_EQ(body["password"].asString(), password);
  // A field passed as null must be absent from the message, not sent as an empty text, or the
  // server could not tell "unchanged" from "cleared".
  for (const char* unset : {"cid", "name", "mobile", "email", "position", "phone", "ext_phone", "company_name"})
    EXPECT_FALSE(body.isMember(unset)) << unset;

  // A user id of 0 goes into the record before sending; the reply has none.
  uiadaptor::UpdateUserInfoRsp zero;
  zero.uid = 55;
  ASSERT_EQ(MessageHanderUpdateUserInfoV1::SyncSendMessage(filter.get(), kUid, 0, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr, &zero),
            0);
  EXPECT_EQ(zero.uid, 0);
  Settle();
  // The tag 08 with value 00 is still written for a user id of 0, and no other field follows.
  EXPECT_EQ(Received(17).at(1)["bodyHex"].asString(), "0800");  // uid alone

  // A phone or extension phone cannot travel: nothing is sent or touched.
  const std::string phone = "010-1234";
  // The first pass fills the seventh pointer, the phone, and the second the eighth, the extension
  // phone. Each must be rejected by itself, even though a valid image is passed along.
  for (int which = 0; which < 2; ++which) {
    uiadaptor::UpdateUserInfoRsp untouched;
    // The request uses user id -3, so a uid that is still 77 shows that the refusal comes before
    // the record is written.
    untouched.uid = 77;
    untouched.m_rcode = 5;
    untouched.m_rmsg = "preset";
    EXPECT_EQ(MessageHanderUpdateUserInfoV1::SyncSendMessage(filter.get(), kUid, -3, &image, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, which == 0 ? &phone : nullptr,
                                                             which == 1 ? &phone : nullptr, nullptr, &untouched),
              -996);
    EXPECT_EQ(untouched.uid, 77);
    EXPECT_EQ(untouched.m_rcode, 5);
    EXPECT_EQ(untouched.m_rmsg, "preset");
  }
  Settle();
  // Only the two earlier updates arrived; the count is taken after Settle so that a stray request
  // would have been seen.
  EXPECT_EQ(Received(17).size(), 2u);
}

TEST_F(UserStatusTest, PresencePollAndReport) {
  uiadaptor::GetUserStatusRsp poll;
  poll.timestamp = 99;
  // The poll names companies 7 and 9 and no users. The empty user list must then be missing from
  // the body, which is checked below.
  ASSERT_EQ(util::MessageHanderGetClientStatusReqV1::SyncSendMessage(filter.get(), kUid, {}, {7, 9},
                                                                     1699999999999LL, &poll),
            0);
  ASSERT_EQ(poll.user_status_list.size(), 2u);
  EXPECT_EQ(poll.user_status_list[0].uid, 1002);
  EXPECT_EQ(poll.user_status_list[0].platform, 1);
  EXPECT_EQ(poll.user_status_list[0].status, 1);
  EXPECT_EQ(poll.user_status_list[1].status, 2);  // passed through unchanged
  EXPECT_EQ(poll.user_status_list[1].reason, 0);
  // The preset 99 gives way to the server's time stamp, not to the one sent in the request.
  EXPECT_EQ(poll.timestamp, 1700000000123LL);
  Settle();
  const Json::Value body = Received(30).at(0)["body"];
  // The value needs more than 32 bits; comparing it as text shows that no digit was lost on the
  // way.
  EXPECT_EQ(body["timestamp"].asString(), "1699999999999");
  EXPECT_FALSE(body.isMember("uidList"));
  EXPECT_EQ(body["cidList"][1].asInt(), 9);

  // Without reply the time stamp is 0, never the previous one.
  filter->SetTimeoutScale(0.05);
  Script(30, "[]", 1);
  uiadaptor::GetUserStatusRsp silent;
  silent.timestamp = 99;
  EXPECT_EQ(util::MessageHanderGetClientStatusReqV1::SyncSendMessage(filter.get(), kUid, {1002}, {}, 0, &silent),
            -991);
  EXPECT_EQ(silent.timestamp, 0);
  EXPECT_TRUE(silent.user_status_list.empty());
}

TEST_F(UserStatusTest, OwnStatusReportCarriesTheHeaderPlatform) {
  uiadaptor::ChgClientStatusRsp out;
  ASSERT_EQ(util::MessageHanderChgClientStatusReqV1::SyncSendMessage(filter.get(), kUid, 2, &out), 0);
  EXPECT_EQ(out.m_rcode, 0);
  Settle();
  const Json::Value request = Received(32).at(0);
  EXPECT_EQ(request["body"]["clientStatus"]["uid"].asUInt(), kUid);
  // The caller passes only the status. The platform must equal the byte the filter puts into its
  // headers, so the expected value is read from the filter and not written here as a number.
  EXPECT_EQ(request["body"]["clientStatus"]["platform"].asInt(), filter->ReservedHeaderByte());
  EXPECT_EQ(request["body"]["clientStatus"]["status"].asInt(), 2);
  // Asserted first because the next line indexes the vector.
  ASSERT_EQ(Checks(32).size(), 1u);
  EXPECT_TRUE(Checks(32)[0]["ok"].asBool()) << Checks(32)[0]["problems"];
}

TEST_F(UserStatusTest, PresencePushesBecomeNotificationsAndAreNotAnswered) {
  im::ChgStatusNotify missing_status;
  missing_status.add_userstatus()->set_uid(1002);  // status is required
  // Six frames go out but only four may become notifications: the one with an empty body and the
  // one whose entry lacks its status are dropped. They come first, so the later ones also prove
  // that a bad push does not stop the connection.
  Push(R"([{"cmdid":13,"empty":true},
           {"cmdid":13,"bodyHex":")" + PartialHex(missing_status) + R"("},
           {"cmdid":13,"seq":41,"uid":0,"type":"im.ChgStatusNotify","body":{"userStatus":[
             {"uid":1001,"status":0,"reason":-1003},{"uid":1002,"status":2},{"uid":1003,"status":1,"reason":4}]}},
           {"cmdid":13,"seq":42,"bodyHex":"1001"},
           {"cmdid":36,"seq":43,"uid":8,"type":"im.AnotherStatusNotify","body":{"clientStatus":
             {"uid":1001,"platform":1,"status":2}}},
           {"cmdid":36,"seq":44,"type":"im.AnotherStatusNotify","body":{"clientStatus":
             {"uid":1001,"platform":1,"status":1}}}])");
  const auto notifications = owner.WaitNotifications(4, 5s);
  ASSERT_EQ(notifications.size(), 4u);

  auto* status = dynamic_cast<uiadaptor::UserStatusChangeNotification*>(notifications[0].get());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetType(), 13);
  EXPECT_EQ(status->seq, 41);
  EXPECT_EQ(status->source_id, 0);
  ASSERT_EQ(status->user_status_list.size(), 3u);
  // Status 2 becomes 0 in a push, although the presence poll passes it through as 2. A missing
  // platform or reason reads 0, and the negative reason keeps its sign.
  const int expected[3][4] = {{1001, 0, 0, -1003}, {1002, 0, 0, 0}, {1003, 0, 1, 4}};  // uid, platform, status, reason
  for (int i = 0; i < 3; ++i) {
    const uiadaptor::UserStatusData& d = status->user_status_list[i];
    EXPECT_EQ(d.uid, expected[i][0]);
    EXPECT_EQ(d.platform, expected[i][1]);
    EXPECT_EQ(d.status, expected[i][2]);
    EXPECT_EQ(d.reason, expected[i][3]);
  }
  auto* unlisted = dynamic_cast<uiadaptor::UserStatusChangeNotification*>(notifications[1].get());
  ASSERT_NE(unlisted, nullptr);
  EXPECT_EQ(unlisted->seq, 42);
  // The body 10 01 is field 2 with value 1, so it parses without any list entry. Such a push is
  // still delivered with an empty list, unlike a push with no body at all.
  EXPECT_TRUE(unlisted->user_status_list.empty());

  auto* device = dynamic_cast<uiadaptor::AnotherDeviceStatusNotification*>(notifications[2].get());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetType(), 36);
  EXPECT_EQ(device->seq, 43);
  EXPECT_EQ(device->source_id, 8);
  EXPECT_EQ(device->user_status.uid, 1001);
  EXPECT_EQ(device->user_status.platform, 1);
  // The same mapping applies to another device: the pushed 2 arrives as 0, while the 1 of the next
  // push stays 1.
  EXPECT_EQ(device->user_status.status, 0);
  auto* online = dynamic_cast<uiadaptor::AnotherDeviceStatusNotification*>(notifications[3].get());
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(online->user_status.status, 1);

  // Anything the client sent in answer would come before this round trip.
  uiadaptor::KeepAliveRsp alive;
  ASSERT_EQ(KeepAlive(&alive), 0);
  Settle();
  EXPECT_TRUE(FailedChecks().empty());
  for (int cmdid : {13, 14, 36, 37}) EXPECT_TRUE(Received(cmdid).empty()) << cmdid;
  // Asking for a fifth notification waits 100 ms for a late one; the result must still hold four.
  EXPECT_EQ(owner.WaitNotifications(5, 100ms).size(), 4u);
}

TEST_F(UserStatusTest, RepliesOfUnusedCommandsAreLoggedAndDropped) {
  // No request with sequence number 5 or 6 is waiting, so these replies have no caller to go to.
  // One comes without a body and one with, and both must end in the same log line.
  Push(R"([{"cmdid":22,"seq":5},{"cmdid":24,"seq":6,"bodyHex":"0800"}])");
  uiadaptor::KeepAliveRsp alive;
  ASSERT_EQ(KeepAlive(&alive), 0);  // the connection reads on
  EXPECT_EQ(log.Count("Default message handling, shouldn't be here, Seq not found in seq send map: seq = 5"), 1u);
  EXPECT_EQ(log.Count("Default message handling, shouldn't be here, Seq not found in seq send map: seq = 6"), 1u);
  // Dropped also means that the owner hears nothing of them.
  EXPECT_TRUE(owner.WaitNotifications(1, 100ms).empty());
}

}  // namespace
}  // namespace protocol_test
