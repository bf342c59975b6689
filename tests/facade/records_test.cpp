// What a new UI-side record holds.
#include <gtest/gtest.h>

#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "facade/request_records.h"
#include "facade/session_records.h"
#include "facade/transfer_records.h"

namespace {

// The records are declared without an initialiser, so the zeros and false values must come from
// the classes themselves. A number without a default would hold whatever was in memory. Because
// the objects are const, the compiler also refuses a class that has neither its own constructor
// nor defaults for its plain members.
TEST(UiRecords, NewRecordsAreEmpty) {
  const HistoryRequest request;
  EXPECT_TRUE(request.text.empty());
  EXPECT_EQ(request.reserved1, 0);
  EXPECT_EQ(request.reserved2, 0);
  EXPECT_EQ(request.session_id, 0);
  EXPECT_EQ(request.count, 0);

  const OrgNodeItem node;
  EXPECT_TRUE(node.id.empty() && node.node_index.empty() && node.parent_index.empty() &&
              node.sibling_index.empty() && node.name.empty() && node.icon.empty() &&
              node.badge.empty());
  EXPECT_EQ(node.type, 0);
  EXPECT_EQ(node.company_flag, 0);
  EXPECT_EQ(node.update_time, 0);
  EXPECT_EQ(node.change_kind, 0);

  const UserInfoItem user;
  EXPECT_EQ(user.status_time, 0u);
  EXPECT_TRUE(user.companies.empty() && user.department_ids.empty());

  const MessageDataItem data;
  EXPECT_FALSE(data.report_now);
  EXPECT_TRUE(data.peer_addresses.empty());
  EXPECT_FALSE(OrganizationChange().full);
}

}  // namespace
