// Reply and push mappings of the chat-traffic handlers, one case per mapping
// rule that is easy to get wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "chat_support.h"
#include "platform/clock.h"
#include "protocol/handlers/message_hander_get_aliyun_oss_token_v1.h"
#include "protocol/handlers/message_hander_get_latest_session_msg_v1.h"
#include "protocol/handlers/message_hander_get_organization_v1.h"
#include "protocol/handlers/message_hander_get_session_info_v1.h"
#include "protocol/handlers/message_hander_get_session_msg_list_v1.h"
#include "protocol/handlers/message_hander_message_notification_v1.h"
#include "protocol/handlers/message_hander_message_send_v1.h"
#include "protocol/handlers/message_hander_organization_update_notification_v1.h"
#include "records/notifications.h"
#include "wire/messages.h"

namespace {

using chat_test::ChatOwner;

// Wraps a protobuf body in a frame that a test can hand straight to HandleMessage, with no
// connection involved. The seq and uid go into the frame and not into the body, so a test can tell
// which of the two a mapped field was read from. A failing SetBody marks the test as failed
// through EXPECT_EQ, but the frame is still returned.
std::shared_ptr<util::ChatMessageV1> PushFrame(uint16_t cmdid, const google::protobuf::Message& body,
                                               uint32_t seq, uint32_t uid) {
  auto frame = std::make_shared<util::ChatMessageV1>();
  frame->cmdid = cmdid;
  frame->seq = seq;
  frame->uid = uid;
  std::string bytes;
  // The partial form does not insist on required fields, so a body that leaves one out on purpose,
  // such as WireMessage(3, 0), still turns into bytes.
  body.SerializePartialToString(&bytes);
  EXPECT_EQ(frame->SetBody(bytes.data(), bytes.size()), 0);
  return frame;
}

// A valid chat message with fixed contents. A msg_id of 0 means the field is left unset, not sent
// as zero, which is how the cases get an element without msg_id. Several cases below compare
// against the fixed sender 7 and previous id 41, so changing these values breaks them.
im::MsgData WireMessage(uint32_t session_id, uint32_t msg_id) {
  im::MsgData message;
  message.set_session_id(session_id);
  message.set_session_type(2);
  message.set_msg_type(1);
  message.set_msg_content("hello");
  message.set_msg_time(1600000000000ULL);
  message.set_from_id(7);
  message.set_premsgid(41);
  if (msg_id) message.set_msg_id(msg_id);
  return message;
}

// One row of the table: the name goes into the failure trace, and the check builds all its own
// data. The checks capture nothing, so the clock override is the one piece of state that could
// leak from one to the next.
struct Case {
  const char* name;
  std::function<void()> check;
};

TEST(ChatMapping, CasesThatAreEasyToMiss) {
  const std::vector<Case> cases = {
      {"1201: the token, and its fetch time in whole seconds from the clock",
       [] {
         // A fixed clock makes the fetch time exact: 1700000123456 must come out as 1700000123000,
         // the last three digits cut to zero.
         platform::SetClockForTesting([] { return int64_t{1700000123456}; });
         im::GetOssTokenRsp reply;
         reply.set_ret_code(0);
         auto* token = reply.mutable_aliyun_oss_token();
         token->set_accesskeyid("id");
         token->set_accesskeysecret("secret");
         token->set_securitytoken("token");
         token->set_expire_seconds(3600);
         token->set_timestamp(99);
         uiadaptor::GetAliyunOssTokenRsp rsp;
         util::MessageHanderGetAliyunOssTokenV1::FillReply(reply, &rsp);
         // The override is withdrawn before the first check, so a failure below cannot leave the
         // fixed time behind for later cases.
         platform::SetClockForTesting(nullptr);
         EXPECT_EQ(rsp.oss_token.accessKeyId, "id");
         EXPECT_EQ(rsp.oss_token.accessKeySecret, "secret");
         EXPECT_EQ(rsp.oss_token.securityToken, "token");
         EXPECT_EQ(rsp.oss_token.expire_seconds, 3600u);
         // The server's own timestamp is copied as it came, independent of the fetch time, which
         // is read from the local clock.
         EXPECT_EQ(rsp.oss_token.timestamp, 99u);
         EXPECT_EQ(rsp.oss_token.fetch_time, 1700000123000);

       }},
      {"a token reply without its token",
       [] {
         // 5999 tells cutting from rounding: whole seconds give 5000, while rounding would give
         // 6000.
         platform::SetClockForTesting([] { return int64_t{5999}; });
         im::GetOssTokenRsp reply;
         reply.set_ret_code(0);
         reply.set_ret_message("");
         uiadaptor::GetAliyunOssTokenRsp rsp;
         // A leftover value from an earlier use of the record. Without it the empty-string check
         // below would pass even if FillReply never touched the token.
         rsp.oss_token.accessKeyId = "stale";
         util::MessageHanderGetAliyunOssTokenV1::FillReply(reply, &rsp);
         platform::SetClockForTesting(nullptr);
         EXPECT_EQ(rsp.m_rcode, 0);
         EXPECT_EQ(rsp.oss_token.accessKeyId, "");
         EXPECT_EQ(rsp.oss_token.accessKeySecret, "");
         EXPECT_EQ(rsp.oss_token.securityToken, "");
         EXPECT_EQ(rsp.oss_token.expire_seconds, 0u);
         EXPECT_EQ(rsp.oss_token.timestamp, 0u);
         // The fetch time is filled in even though the reply carried no token at all.
         EXPECT_EQ(rsp.oss_token.fetch_time, 5000);
       }},
      {"a pushed 1101 without msg_id is dropped",
       [] {
         ChatOwner owner;
         util::MessageHanderMessageNotificationV1 handler(&owner);
         // A dropped push still returns true: the handler counts the frame as handled, and only
         // the missing notification shows the drop.
         EXPECT_TRUE(handler.HandleMessage(PushFrame(1101, WireMessage(3, 0), 17, 7)));
         // With a zero wait, a notification has to be at the owner by the time HandleMessage
         // returns. The same holds for the second push below.
         EXPECT_TRUE(owner.WaitNotifications(1, std::chrono::milliseconds(0)).empty());
         // The same push with msg_id 42 does get through, which shows that the missing id alone
         // caused the drop above.
         EXPECT_TRUE(handler.HandleMessage(PushFrame(1101, WireMessage(3, 42), 17, 7)));
         auto taken = owner.WaitNotifications(1, std::chrono::milliseconds(0));
         // ASSERT rather than EXPECT, because the next line indexes the vector.
         ASSERT_EQ(taken.size(), 1u);
         auto* pushed = dynamic_cast<uiadaptor::MessageDataNotification*>(taken[0].get());
         ASSERT_NE(pushed, nullptr);
         EXPECT_EQ(pushed->source_id, 7);
         // 17 appears only in the frame, so the sequence number must have been carried over from
         // there and not from the body.
         EXPECT_EQ(pushed->seq, 17);
         EXPECT_EQ(pushed->msg_data.msg_id, 42);
         // The two "previous" fields are easy to swap: pre_msg_id repeats the message's own id,
         // 42, while the wire's premsgid, 41, goes to previous_msg_id_of_this_session_in_server.
         EXPECT_EQ(pushed->msg_data.pre_msg_id, 42);
         EXPECT_EQ(pushed->msg_data.previous_msg_id_of_this_session_in_server, 41);
         EXPECT_EQ(pushed->msg_data.msg_from_uid, 7);
         ASSERT_EQ(pushed->msg_data.contents.size(), 1u);
       }},
      {"unknown session and message types of a push",
       [] {
         // Type 7 is unknown both as a session type and as a message type. The push is kept and
         // the types fall back to 1 and 0, whereas the session list below drops an unknown type
         // and 1008 turns it into an error code.
         im::MsgData message = WireMessage(3, 42);
         message.set_session_type(7);
         message.set_msg_type(7);
         auto built = util::MessageHanderMessageNotificationV1::BuildNotification(message);
         auto* pushed = dynamic_cast<uiadaptor::MessageDataNotification*>(built.get());
         ASSERT_NE(pushed, nullptr);
         EXPECT_EQ(pushed->msg_data.session_type, 1);
         EXPECT_EQ(pushed->msg_data.msg_type, 0);
       }},
      {"a send reply without preMsgId or time",
       [] {
         im::MsgDataRsp reply;
         reply.set_ret_code(0);
         reply.set_ret_message("");
         reply.set_session_id(3);
         reply.set_msg_id(9);
         uiadaptor::MsgDataRsp rsp;
         // Set beforehand to show that a reply without a time leaves the caller's value alone
         // instead of clearing it.
         rsp.creat_time = 1234;
         util::MessageHanderMessageSendV1::FillReply(reply, &rsp);
         EXPECT_EQ(rsp.preMsgId, -1);
         EXPECT_EQ(rsp.creat_time, 1234);
         // An explicit 0 must stay 0 and not become -1, so the mapping has to test whether the
         // field is present, not whether it is non-zero.
         reply.set_premsgid(0);
         util::MessageHanderMessageSendV1::FillReply(reply, &rsp);
         EXPECT_EQ(rsp.preMsgId, 0);
       }},
      {"a session list skips a session of unknown type without a gap",
       [] {
         im::GetSessionAndFirstMsgRsp reply;
         reply.set_ret_code(0);
         reply.set_ret_message("");
         // The unknown type 5 sits between two known ones, so a mapping that sized the list first
         // and then skipped would leave a blank record in the middle.
         for (uint32_t type : {1u, 5u, 2u}) {
           im::SessionAndFirstMsgData* element = reply.add_msg_list();
           element->set_from_id(1);
           element->set_session_id(100 + type);
           // The ids become 101, 105 and 102. With 105 skipped, 102 must move up to index 1.
           element->set_session_type(type);
           element->set_msg_type(1);
           element->set_msg_content("x");
           element->set_msg_time(1);
           element->set_unreaded_msg_cnt(0);
           element->set_msg_id(1);
           element->set_session_version(1);
         }
         uiadaptor::GetLatestSessionMsgRsp rsp;
         util::MessageHanderGetLatestSessionMsgV1::FillReply(reply, &rsp);
         ASSERT_EQ(rsp.m_session_msg_list.size(), 2u);
         EXPECT_EQ(rsp.m_session_msg_list[0].session_id, 101);
         EXPECT_EQ(rsp.m_session_msg_list[1].session_id, 102);
         // The loop sets neither a last-read id nor a stay-on-top value, and both come out as 0.
         EXPECT_EQ(rsp.m_session_msg_list[1].last_read_message_id, 0);
         EXPECT_EQ(rsp.m_session_msg_list[1].if_stay_on_top, 0);
       }},
      {"a history element without msg_id is an all-default record",
       [] {
         im::GetSessionMsgListRsp reply;
         reply.set_ret_code(0);
         reply.set_ret_message("");
         *reply.add_msg_list() = WireMessage(3, 42);
         *reply.add_msg_list() = WireMessage(3, 0);
         uiadaptor::GetSessionMsgListRsp rsp;
         // Five messages were asked for and two came back, so the page is not full and neither
         // record gets the miss-message mark checked at the end.
         util::MessageHanderGetSessionMsgListV1::FillReply(reply, 5, &rsp);
         ASSERT_EQ(rsp.m_msg_list.size(), 2u);
         EXPECT_EQ(rsp.m_msg_list[0].msg_id, 42);
         // Unlike the push mapping, a history record does not take over the wire's premsgid of 41;
         // the field stays 0.
         EXPECT_EQ(rsp.m_msg_list[0].previous_msg_id_of_this_session_in_server, 0);
         // Comparing with a default-built record instead of literals keeps this case valid if a
         // default changes. The wire element had a session, a sender and the text "hello", and
         // none of it may reach the record; yet the record keeps its place, so the list length
         // matches the reply.
         const uiadaptor::MsgData blank;
         const uiadaptor::MsgData& second = rsp.m_msg_list[1];
         EXPECT_EQ(second.session_id, blank.session_id);
         EXPECT_EQ(second.session_type, blank.session_type);
         EXPECT_EQ(second.msg_type, blank.msg_type);
         EXPECT_EQ(second.msg_body, blank.msg_body);
         EXPECT_EQ(second.msg_update_time, blank.msg_update_time);
         EXPECT_EQ(second.msg_from_uid, blank.msg_from_uid);
         EXPECT_TRUE(second.contents.empty());
         EXPECT_FALSE(second.msg_may_has_miss_msg_before);
       }},
      {"1008 with an unknown session type keeps three fields and gives -982",
       [] {
         im::GetSessionInfoRsp reply;
         reply.set_ret_code(0);
         reply.set_ret_message("");
         im::SessionInfo* info = reply.mutable_session_info();
         info->set_session_id(11);
         info->set_master_id(12);
         info->set_peer_id(13);
         // 6 is an unknown type here. The fields around it are given non-zero values so that one
         // copied by mistake shows up in the checks.
         info->set_session_type(6);
         info->set_session_version(14);
         info->set_current_msg_id(15);
         info->set_status(16);
         info->set_update_time(1600000000000ULL);
         info->set_create_time(1600000000000ULL);
         info->add_member_id_list(12);
         info->set_session_name("name");
         info->set_pinned(5);
         uiadaptor::GetSessionInfoRsp rsp;
         util::MessageHanderGetSessionInfoV1::FillReply(reply, &rsp);
         // The code replaces the reply's own ret_code of 0, so a caller that looks only at m_rcode
         // still sees the failure.
         EXPECT_EQ(rsp.m_rcode, -982);
         EXPECT_EQ(rsp.session_id, 11);
         EXPECT_EQ(rsp.master_id, 12);
         EXPECT_EQ(rsp.peer_id, 13);
         // This 2 did not come from the wire, which said 6. Only the three ids above are taken
         // over; from here on the record holds its unfilled values.
         EXPECT_EQ(rsp.session_type, 2);
         EXPECT_EQ(rsp.session_version, 0);
         EXPECT_EQ(rsp.current_msg_id, 0);
         EXPECT_EQ(rsp.update_time, 0);
         EXPECT_TRUE(rsp.member_id_list.empty());
         EXPECT_EQ(rsp.session_name, "");
         EXPECT_FALSE(rsp.pinned);

         // The same reply with a known type is the counterpart: only the type differs, so it alone
         // decides between the two outcomes. A fresh record is used so nothing is left from the
         // first call. The pinned value 5 becomes true, so any non-zero number there should not be
         // compared with 1.
         info->set_session_type(4);
         uiadaptor::GetSessionInfoRsp known;
         util::MessageHanderGetSessionInfoV1::FillReply(reply, &known);
         EXPECT_EQ(known.m_rcode, 0);
         EXPECT_EQ(known.session_type, 4);
         EXPECT_EQ(known.member_id_list, std::vector<int>{12});
         EXPECT_TRUE(known.pinned);
         EXPECT_FALSE(known.update_time_text.empty());
       }},
      {"the full-page mark",
       [] {
         // How many messages the reply holds, how many were asked for, and whether a mark is
         // expected.
         struct Page { int messages; uint32_t asked; bool marked; };
         // A page is marked when it holds at least as many messages as were asked for: 3 of 3 and
         // 4 of 3 are, 2 of 3 is not. 0 of 0 also meets that count, but there is no record to
         // carry the mark.
         for (const Page& page : {Page{3, 3, true}, Page{4, 3, true}, Page{2, 3, false}, Page{0, 0, false}}) {
           im::GetSessionMsgListRsp reply;
           reply.set_ret_code(0);
           reply.set_ret_message("");
           // Ids start at 10 because a 0 would make WireMessage leave msg_id out and turn the
           // record into a blank one.
           for (int i = 0; i < page.messages; ++i) *reply.add_msg_list() = WireMessage(3, 10 + i);
           uiadaptor::GetSessionMsgListRsp rsp;
           util::MessageHanderGetSessionMsgListV1::FillReply(reply, page.asked, &rsp);
           bool any_marked = false;
           for (size_t i = 0; i < rsp.m_msg_list.size(); ++i) {
             if (rsp.m_msg_list[i].msg_may_has_miss_msg_before) {
               any_marked = true;
               // The mark may sit on the last record only; for 3 of 3 that is index 2.
               EXPECT_EQ(i + 1, rsp.m_msg_list.size());
             }
           }
           EXPECT_EQ(any_marked, page.marked) << page.messages << " of " << page.asked;
         }
       }},
      {"the largest update_time is compared unsigned",
       [] {
         // Bit 63 is set, so as int64_t this value is -9223372036854775803. A signed comparison
         // would pick the department's maximum, an unsigned one picks this. The three values sit
         // in a user, a department and a company, so the maximum has to be taken across all three
         // kinds.
         const uint64_t high = (uint64_t{1} << 63) + 5;
         im::GetOrganizationRsp reply;
         reply.set_ret_code(0);
         reply.set_ret_message("");
         im::Organization* organization = reply.add_organization();
         im::CompanyUser* user = organization->add_companyuser();
         user->set_cid(1);
         user->set_uid(2);
         user->set_update_time(static_cast<int64_t>(high));
         im::Department* department = organization->add_department();
         department->set_cid(1);
         department->set_pid(3);
         department->set_name("d");
         department->set_ppid(0);
         department->set_update_time(std::numeric_limits<int64_t>::max());
         im::Company* company = organization->mutable_company();
         company->set_cid(1);
         company->set_full_name("c");
         company->set_update_time(7);
         uiadaptor::GetOrganizationRsp rsp;
         util::MessageHanderGetOrganizationV1::FillReply(reply, &rsp);
         // The result is stored signed, so it is cast back before the comparison.
         EXPECT_EQ(static_cast<uint64_t>(rsp.max_update_time), high);
       }},
      {"a pushed member with only position and opt_type 1 keeps the cached fields",
       [] {
         // The uid and cid match those of the pushed member below, since the cache is looked up by
         // that pair. The text fields all differ from one another, so a field copied into the
         // wrong place is noticed.
         uiadaptor::CompanyUserData cached;
         cached.uid = 2;
         cached.cid = 1;
         cached.username = "name";
         cached.user_status = 1;
         cached.position = "old";
         cached.phone = "p";
         cached.belongs_deparmentid_list = {3, 4};
         cached.img_url = "i";
         cached.ext_phone = "e";
         cached.email = "m";
         cached.personal_sig = "s";
         cached.mobile = "mo";
         cached.short_phone = "sp";
         cached.update_time = 9;
         cached.version = 4;
         ChatOwner owner;
         owner.AddUser(cached);
         im::OrganizationUpdateNotify push;
         im::CompanyUser* wire_user = push.add_organization()->add_companyuser();
         wire_user->set_cid(1);
         wire_user->set_uid(2);
         wire_user->set_update_time(10);
         // An operation type is what lets a pushed member through at all; the second half of this
         // case takes it away again.
         wire_user->set_opt_type(1);
         wire_user->set_position("new");
         uiadaptor::ServerOrgnazationChangeNotification notification;
         util::MessageHanderOrganizationUpdateNotificationV1::Merge(push, &owner, &notification);
         ASSERT_EQ(notification.organization_list.size(), 1u);
         ASSERT_EQ(notification.organization_list[0].m_users_list.size(), 1u);
         const uiadaptor::CompanyUserData& merged = notification.organization_list[0].m_users_list[0];
         EXPECT_EQ(merged.position, "new");
         EXPECT_EQ(merged.operation_type, 1);
         // The update time follows the push, 10 over the cached 9, while the version, which the
         // push does not set, stays at the cached 4.
         EXPECT_EQ(merged.update_time, 10);
         EXPECT_EQ(merged.username, "name");
         EXPECT_EQ(merged.phone, "p");
         EXPECT_EQ(merged.belongs_deparmentid_list, (std::vector<int>{3, 4}));
         EXPECT_EQ(merged.img_url, "i");
         EXPECT_EQ(merged.ext_phone, "e");
         EXPECT_EQ(merged.email, "m");
         EXPECT_EQ(merged.personal_sig, "s");
         EXPECT_EQ(merged.mobile, "mo");
         EXPECT_EQ(merged.short_phone, "sp");
         EXPECT_EQ(merged.user_status, 1);
         EXPECT_EQ(merged.version, 4);
         // The search text has to contain the new position, so it must be built after the push has
         // been merged and not taken from the cache.
         EXPECT_NE(merged.search_string.find("new"), std::string::npos);

         // Without opt_type the member is dropped, and since the organization held nothing else,
         // its whole entry disappears too.
         wire_user->clear_opt_type();
         uiadaptor::ServerOrgnazationChangeNotification without_opt;
         util::MessageHanderOrganizationUpdateNotificationV1::Merge(push, &owner, &without_opt);
         EXPECT_TRUE(without_opt.organization_list.empty());
       }},
  };
  // An ASSERT that fails inside a check returns from that lambda only, so the remaining cases
  // still run, and the trace names the one that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// One bad piece of an id list costs that piece only, in a fetch and in a push.
TEST(ChatMapping, BadIdPieceIsSkipped) {
  im::GetOrganizationRsp reply;
  reply.set_ret_code(0);
  reply.set_ret_message("");
  im::CompanyUser* user = reply.add_organization()->add_companyuser();
  user->set_cid(1);
  user->set_uid(2);
  user->set_update_time(3);
  // Splitting at the commas gives "", "5", "x7", "", "7" and "". The empty pieces and "x7" are
  // passed over, leaving 5 and 7; "x7" must not be read as a 7.
  user->set_belong_department(",5,x7,,7,");
  im::Department* department = reply.mutable_organization(0)->add_department();
  department->set_cid(1);
  department->set_pid(5);
  department->set_name("d");
  department->set_ppid(0);
  department->set_update_time(4);
  department->set_manager("2,a");
  uiadaptor::GetOrganizationRsp rsp;
  util::MessageHanderGetOrganizationV1::FillReply(reply, &rsp);
  ASSERT_EQ(rsp.m_login_company_user_info_list.size(), 1u);
  const auto& entry = rsp.m_login_company_user_info_list[0];
  EXPECT_EQ(entry.m_users_list.at(0).belongs_deparmentid_list, (std::vector<int>{5, 7}));
  EXPECT_EQ(entry.m_deparments_list.at(0).manager_uid_list, (std::vector<int>{2}));

  im::OrganizationUpdateNotify push;
  *push.add_organization() = reply.organization(0);
  // A push drops a member without opt_type, so it is added here; the fetch above accepted the same
  // member without it.
  push.mutable_organization(0)->mutable_companyuser(0)->set_opt_type(1);
  uiadaptor::ServerOrgnazationChangeNotification notification;
  // No owner is passed, so there is no cache to fall back on and the department list must come
  // from the wire.
  util::MessageHanderOrganizationUpdateNotificationV1::Merge(push, nullptr, &notification);
  ASSERT_EQ(notification.organization_list.size(), 1u);
  EXPECT_EQ(notification.organization_list[0].m_users_list.at(0).belongs_deparmentid_list,
            (std::vector<int>{5, 7}));
}

// Members: the status rule in a fetch, and the push's keep-or-drop rules.
TEST(ChatMapping, MemberStatusAndPushEntries) {
  // The has_ flags separate a field that is absent from one sent as 0, which the mapping treats
  // differently. The last two members are the expected results.
  struct Row { bool has_status; int status; bool has_opt; int opt; int user_status; int operation; };
  const Row rows[] = {
      {true, 0, true, 1, 0, 2}, {true, 3, true, 1, 1, 1}, {true, 5, false, 0, 1, 0}, {false, 0, false, 0, 1, 0}};
  // Status 0 gives user_status 0 and forces operation 2, even though opt_type says 1. Statuses 3
  // and 5, and a missing status, all give user_status 1. The operation then follows opt_type, or
  // is 0 when that is absent.
  for (const Row& row : rows) {
    im::GetOrganizationRsp reply;
    reply.set_ret_code(0);
    reply.set_ret_message("");
    im::CompanyUser* user = reply.add_organization()->add_companyuser();
    user->set_cid(1);
    user->set_uid(2);
    user->set_update_time(3);
    if (row.has_status) user->set_status(row.status);
    if (row.has_opt) user->set_opt_type(row.opt);
    uiadaptor::GetOrganizationRsp rsp;
    util::MessageHanderGetOrganizationV1::FillReply(reply, &rsp);
    const auto& got = rsp.m_login_company_user_info_list.at(0).m_users_list.at(0);
    EXPECT_EQ(got.user_status, row.user_status);
    EXPECT_EQ(got.operation_type, row.operation);
  }

  // A fetch keeps an entry without company; an empty reply keeps its text.
  im::GetOrganizationRsp empty;
  empty.set_ret_code(0);
  empty.set_ret_message("nothing");
  uiadaptor::GetOrganizationRsp empty_rsp;
  util::MessageHanderGetOrganizationV1::FillReply(empty, &empty_rsp);
  EXPECT_EQ(empty_rsp.m_rmsg, "nothing");
  EXPECT_TRUE(empty_rsp.m_login_company_user_info_list.empty());

  // A push entry with nothing that passes is dropped; one with a company stays.
  im::OrganizationUpdateNotify push;
  // This entry's only member has no opt_type, so nothing in it survives and the entry must go.
  im::Organization* nothing = push.add_organization();
  im::CompanyUser* no_opt = nothing->add_companyuser();
  no_opt->set_cid(1);
  no_opt->set_uid(2);
  no_opt->set_update_time(3);
  im::Organization* with_company = push.add_organization();
  with_company->mutable_company()->set_cid(8);
  with_company->mutable_company()->set_full_name("new name");
  with_company->mutable_company()->set_update_time(1);
  ChatOwner owner;
  uiadaptor::CompanyData cached;
  // The cached company has a city but no full name and the push has the reverse, so the merged
  // record shows which side each field came from.
  cached.cid = 8;
  cached.city = "kept";
  owner.AddCompany(cached);
  uiadaptor::ServerOrgnazationChangeNotification notification;
  util::MessageHanderOrganizationUpdateNotificationV1::Merge(push, &owner, &notification);
  // Two entries were pushed and one is left, so the company entry moves up to index 0.
  ASSERT_EQ(notification.organization_list.size(), 1u);
  EXPECT_EQ(notification.organization_list[0].company_info.full_name, "new name");
  EXPECT_EQ(notification.organization_list[0].company_info.city, "kept");
}

}  // namespace
