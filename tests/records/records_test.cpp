// Value checks, copy semantics and type codes of the shared client records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "records/account_data.h"
#include "records/msg_data.h"
#include "records/notifications.h"
#include "records/organization_node.h"
#include "records/responses.h"
#include "records/session_data.h"

namespace {

// Exercises the shared record types directly, with no parser or storage in between. Raw integers
// go through the check functions, which return a fixed fallback for unknown values; fresh records
// are compared with their expected defaults; copies are changed to see what they share with the
// source. The later tests read type codes, destroy objects through base pointers and compare
// company lists in both argument orders. Message items and tree nodes are held by shared pointers,
// so copying a record does not copy the items it points to.
TEST(RecordChecks, MessageTypeKeepsExactlyTheKnownTypes) {
  std::vector<int> known = {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 20, 100};
  // The sweep covers the gaps between known values too, so adding a message type to the check
  // fails here until the list above has it.
  for (int v = -3; v <= 200; ++v) {
    bool is_known = std::find(known.begin(), known.end(), v) != known.end();
    EXPECT_EQ(util::CheckMessageType(v), is_known ? v : 0) << v;
  }
  for (int v : {7, 9, 14, 19, 21, 99, 101, INT_MIN, INT_MAX}) EXPECT_EQ(util::CheckMessageType(v), 0) << v;
}

// The fallback 0 lies outside the kept range, so a caller can tell a rejected status from a real
// one.
TEST(RecordChecks, SendingStatusKeepsOneToSix) {
  for (int v = 1; v <= 6; ++v) EXPECT_EQ(util::CheckSendingStatus(v), v);
  for (int v : {0, 7, 8, -1, -6, INT_MIN, INT_MAX}) EXPECT_EQ(util::CheckSendingStatus(v), 0) << v;
}

// Here the fallback is 1, itself a valid type, so an unknown value cannot be told from a real 1
// afterwards.
TEST(RecordChecks, SessionTypeMapsEverythingElseToOne) {
  struct { int in, out; } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {-2, 1}, {INT_MAX, 1}};
  for (auto c : cases) EXPECT_EQ(util::CheckSessionType(c.in), c.out) << c.in;
}

TEST(RecordDefaults, ConstructorsGiveTheDocumentedDefaults) {
  uiadaptor::MsgData m;
  EXPECT_EQ(m.session_type, 1);
  EXPECT_EQ(m.msg_type, 1);
  EXPECT_EQ(m.msg_update_time, 0);
  EXPECT_FALSE(m.if_file_continues_upload);
  uiadaptor::SessionData s;
  EXPECT_EQ(s.session_type, 1);
  EXPECT_EQ(s.message_type, 1);
  EXPECT_TRUE(s.muti_persion_session_uid_list.empty());
  uiadaptor::CompanyUserData u;
  EXPECT_EQ(u.user_status, 1);
  uiadaptor::GetSessionInfoRsp info;
  EXPECT_EQ(info.session_type, 2);
  EXPECT_EQ(info.m_rcode, 0);
  EXPECT_EQ(uiadaptor::FileTransferStausNotification().transfer_type, 1);
  EXPECT_EQ(uiadaptor::FinishFileTransferNotification().transfer_type, 1);
  uiadaptor::OrganizationNodeCompany company;
  EXPECT_EQ(company.unique_id, 1);
  EXPECT_EQ(company.father_id, 0);
  EXPECT_EQ(uiadaptor::OrganizationNodeDepartment().unique_id, 0);
}

TEST(RecordCopies, MessageCopiesShareTheirContentItems) {
  uiadaptor::MsgData a;
  auto image = std::make_shared<uiadaptor::MessageContentImage>();
  image->image_url = "one";
  a.contents.push_back(image);
  // Copying the vector copies the pointers, not the items: the body text is separate in each
  // record, but a changed item is seen through both. A caller that needs its own item has to clone
  // it.
  uiadaptor::MsgData b = a;
  b.msg_body = "changed";
  std::static_pointer_cast<uiadaptor::MessageContentImage>(b.contents[0])->image_url = "two";
  EXPECT_EQ(image->image_url, "two");
  EXPECT_TRUE(a.msg_body.empty());
}

TEST(RecordCopies, NotificationAssignmentCopiesTheRecordAndSharesItemsAndLinks) {
  uiadaptor::MessageDataNotification original;
  original.seq = 9;
  original.msg_data.msg_id = 5;
  original.msg_data.contents.push_back(std::make_shared<uiadaptor::MessageContentBase>());
  uiadaptor::MessageDataNotification copy;
  // Assigning to an existing object runs the assignment operator; a definition with = would run
  // the copy constructor instead.
  copy = original;
  copy.msg_data.msg_id = 6;
  copy.msg_data.contents[0]->text = "seen by both";
  EXPECT_EQ(copy.seq, 9);
  EXPECT_EQ(original.msg_data.msg_id, 5);
  EXPECT_EQ(original.msg_data.contents[0]->text, "seen by both");

  uiadaptor::FinishFileTransferNotification finish;
  // The link type is the protocol layer's; an owning pointer without object will do.
  finish.direct_connection =
      std::shared_ptr<util::ChatMsgFilter>(static_cast<util::ChatMsgFilter*>(nullptr),
                                           [](util::ChatMsgFilter*) {});
  uiadaptor::FinishFileTransferNotification finish_copy;
  finish_copy = finish;
  // Both pointers are null, so comparing them would prove nothing. When neither is ordered before
  // the other they share one owner, and the count of 2 confirms that assignment added a reference.
  EXPECT_FALSE(finish_copy.direct_connection.owner_before(finish.direct_connection) ||
               finish.direct_connection.owner_before(finish_copy.direct_connection));
  EXPECT_EQ(finish.direct_connection.use_count(), 2);
}

TEST(NotificationTypes, EveryClassReturnsItsCode) {
  using namespace uiadaptor;
  // Two pairs of classes share a code, 11005 and 11007, so the code alone does not tell which
  // class to cast to.
  std::vector<std::pair<NotificationPtr, int>> cases = {
      {std::make_shared<UserStatusChangeNotification>(), 13},
      {std::make_shared<AnotherDeviceStatusNotification>(), 36},
      {std::make_shared<ServerOrgnazationChangeNotification>(), 50},
      {std::make_shared<MessageDataNotification>(), 1101},
      {std::make_shared<MessageReadedReportNotification>(), 1108},
      {std::make_shared<SessionDataNotification>(), 11005},
      {std::make_shared<SessionUpDateRequest>(), 11005},
      {std::make_shared<OrgnazationFullChangeNotification>(), 11006},
      {std::make_shared<OrgnazationChangeNotification>(), 11007},
      {std::make_shared<GetOrgnazationChangeRequestNotification>(), 11007},
      {std::make_shared<CompanyUserInfoChangeNotification>(), 11101},
      {std::make_shared<FileTransferStausNotification>(), 50000},
      {std::make_shared<P2PDirectSendFileNotification>(), 50001},
      {std::make_shared<P2pDirectGetFileByUrlReqNotification>(), 50003},
      {std::make_shared<FinishFileTransferNotification>(), 50005},
      {std::make_shared<AliYunSendFileNotification>(), 50007},
      {std::make_shared<AliYunGetFileNotification>(), 50008},
      {std::make_shared<UpdateSessionUnreadedMsgRequest>(), 100001},
      {std::make_shared<AsyncLoginRequest>(), 100002},
      {std::make_shared<ConnectionStatusChangeNotification>(), 100003},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.first->GetType()), c.second);
    EXPECT_EQ(c.first->source_id, 0);
    EXPECT_EQ(c.first->seq, 0);
    EXPECT_EQ(c.first->result_code, 0);
    EXPECT_EQ(c.first->transfer_direction, 0);
    EXPECT_TRUE(c.first->result_text.empty());
  }
  EXPECT_EQ(CHATMESSAGETYPE_SEND_MSG_REQ, 1101);
  EXPECT_EQ(CHATMESSAGETYPE_CONNECTION_STATE_CHANGE, 100003);
}

// Codes are unique only inside one family: 2 is an audio item among contents and a person among
// organization nodes.
TEST(ContentAndNodeTypes, EachClassReturnsItsCode) {
  EXPECT_EQ(uiadaptor::MessageContentBase().GetType(), 1);
  EXPECT_EQ(uiadaptor::MessageContentAudio().GetType(), 2);
  EXPECT_EQ(uiadaptor::MessageContentImage().GetType(), 4);
  EXPECT_EQ(uiadaptor::MessageContentFile().GetType(), 5);
  EXPECT_EQ(uiadaptor::OrganizationNodeDepartment().GetType(), 1);
  EXPECT_EQ(uiadaptor::OrganizationNodePerson().GetType(), 2);
  EXPECT_EQ(uiadaptor::OrganizationNodeCompany().GetType(), 3);
}

// Destruction through the base pointers frees what the derived records own
// (the leak checker of the sanitizer build watches this).
TEST(PolymorphicBases, DestroyThroughTheBaseFreesDerivedMembers) {
  // unique_ptr deletes through the base type, so this needs a virtual destructor in the base. A
  // shared_ptr from make_shared would remember the derived class and hide a missing one.
  std::unique_ptr<uiadaptor::MessageResponseBase> login(new uiadaptor::LoginRsp);
  auto* l = static_cast<uiadaptor::LoginRsp*>(login.get());
  l->company_list.resize(3);
  // A hundred characters are too long for the usual in-object string buffer, so the text is on the
  // heap and a skipped destructor would leak it.
  l->company_list[0].short_name = std::string(100, 'x');
  l->oss_file_bucket = std::string(100, 'b');
  login.reset();

  std::unique_ptr<uiadaptor::NotificationBase> note(new uiadaptor::SessionDataNotification);
  static_cast<uiadaptor::SessionDataNotification*>(note.get())->session_list.resize(2);
  note.reset();

  auto company = std::make_shared<uiadaptor::OrganizationNodeCompany>();
  auto department = std::make_shared<uiadaptor::OrganizationNodeDepartment>();
  department->children.push_back(std::make_shared<uiadaptor::OrganizationNodePerson>());
  company->children.push_back(department);
  // The weak pointer watches the leaf without keeping it alive. Dropping the local department and
  // company handles frees nothing, since root owns the company, which owns the department, which
  // owns the person; resetting root frees all three.
  std::weak_ptr<uiadaptor::BaseOrganizationNode> child = department->children[0];
  department.reset();
  uiadaptor::OrganizationNodePtr root = company;
  company.reset();
  EXPECT_FALSE(child.expired());
  root.reset();
  EXPECT_TRUE(child.expired());
}

// Entries built with only a cid are alike in the other fields set here, so each case below differs
// just where an argument says so.
uiadaptor::LogonCompanyData Company(int cid, int admin = 0, const char* name = "a", const char* oa = "") {
  uiadaptor::LogonCompanyData c;
  c.cid = cid;
  c.is_admin = admin;
  c.short_name = name;
  c.oa_url = oa;
  return c;
}

TEST(CompanyListEquals, ComparesBothWays) {
  using L = std::vector<uiadaptor::LogonCompanyData>;
  // Order does not matter, but duplicates do: each entry of {1, 1} has a match in {1, 2}, while 2
  // has none the other way, so a check in one direction would report these lists as equal.
  struct Case { const char* what; L a, b; bool equal; } cases[] = {
      {"two empty lists", {}, {}, true},
      {"same entries in another order", {Company(1), Company(2, 1, "b")}, {Company(2, 1, "b"), Company(1)}, true},
      {"different lengths", {Company(1)}, {Company(1), Company(2)}, false},
      {"cid missing from the second", {Company(1), Company(3)}, {Company(1), Company(2)}, false},
      {"name differs in letter case", {Company(1, 0, "Abc")}, {Company(1, 0, "abc")}, false},
      {"admin flag differs", {Company(1, 1)}, {Company(1, 0)}, false},
      {"office address differs", {Company(1, 0, "a", "x")}, {Company(1, 0, "a", "y")}, false},
      {"duplicate cid against two cids", {Company(1), Company(1)}, {Company(1), Company(2)}, false},
      {"two cids against a duplicate cid", {Company(1), Company(2)}, {Company(1), Company(1)}, false},
      {"second has a differing duplicate", {Company(1), Company(2)}, {Company(1), Company(1, 1)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::CompanyListEquals(c.a, c.b), c.equal) << c.what;
    EXPECT_EQ(util::CompanyListEquals(c.b, c.a), c.equal) << c.what << " (swapped)";
  }
}

}  // namespace
