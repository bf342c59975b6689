// The conversion of transfer notifications into the UI side's items.
#include <gtest/gtest.h>

#include "facade/transfer_event_item.h"

namespace {

TEST(TransferEventItem, ProgressSessionAndStateRules) {
  struct Case {
    // Only a positive value names a two-person session, giving that id and type 1. With 0 or -3
    // the item takes session_id, 99, and type 2.
    int two_man;
    int transfer_type;
    bool first;
    int64_t done;
    int direction;
    int64_t want_id;
    int want_type;
    int want_way;
    int want_state;
    int want_direction;
  };
  // A direct transfer counts as connected on its first report, even with 50 bytes done, or while
  // nothing is done. The fourth row is both first and at 0 but goes through the object store, so
  // it is transferring.
  const Case cases[] = {
      {12, 2, true, 50, 0, 12, 1, FILE_WAY_DIRECT, FILE_STATE_CONNECTED, 1},
      {0, 2, false, 0, 1, 99, 2, FILE_WAY_DIRECT, FILE_STATE_CONNECTED, 2},
      {0, 2, false, 10, 1, 99, 2, FILE_WAY_DIRECT, FILE_STATE_TRANSFERRING, 2},
      {-3, 1, true, 0, 5, 99, 2, FILE_WAY_OBJECT_STORE, FILE_STATE_TRANSFERRING, 3},
      {1, 7, false, 3, 0, 1, 1, FILE_WAY_OTHER, FILE_STATE_TRANSFERRING, 1},
  };
  for (const Case& c : cases) {
    uiadaptor::FileTransferStausNotification n;
    n.two_man_session_id = c.two_man;
    n.session_id = 99;
    n.transfer_type = c.transfer_type;
    n.is_first_report = c.first;
    n.transferred_size = c.done;
    n.file_size = 100;
    // The item's direction is not the same number: 0 becomes 1, 1 becomes 2, and the 5 used here
    // becomes 3.
    n.transfer_direction = c.direction;
    n.file_url = "oss://f";
    n.msg_id = 4;
    n.msg_unsent_seq = 5;
    MessageDataItem item;
    ASSERT_TRUE(MakeTransferEventItem(n, 777, L"/recv", &item));
    EXPECT_EQ(item.content.id, c.want_id);
    EXPECT_EQ(item.content.session_type, c.want_type);
    EXPECT_EQ(item.way, c.want_way);
    EXPECT_EQ(item.state, c.want_state);
    EXPECT_EQ(item.direction, c.want_direction);
    // Plain progress is not marked for reporting at once; a connected state is.
    EXPECT_EQ(item.report_now, c.want_state != FILE_STATE_TRANSFERRING);
    EXPECT_EQ(item.total_size, 100u);
    EXPECT_EQ(item.done, static_cast<uint64_t>(c.done));
    EXPECT_EQ(item.content.content_kind, CONTENT_FILE);
    EXPECT_EQ(item.content.file_id, L"oss://f");
    EXPECT_EQ(item.msg_id, 4);
    EXPECT_EQ(item.unsent_seq, 5);
    EXPECT_EQ(item.last_update, 777u);
  }
}

TEST(TransferEventItem, FinishAndDirectOffer) {
  uiadaptor::FinishFileTransferNotification finish;
  // A negative result gives the ended state, while 0 further down gives the finished one.
  finish.result_code = -5;
  finish.session_id = 3;
  finish.file_full_path = "/home/u/f.txt";
  MessageDataItem item;
  ASSERT_TRUE(MakeTransferEventItem(finish, 1, L"/recv", &item));
  EXPECT_EQ(item.state, FILE_STATE_ENDED);
  // The finish notification is given no size here, and the item then shows 0.
  EXPECT_EQ(item.total_size, 0u);
  EXPECT_EQ(item.content.session_type, 2);
  // The path is the notification's own; the receive folder passed in plays no part.
  EXPECT_EQ(item.content.local_path, L"/home/u/f.txt");
  EXPECT_TRUE(item.report_now);
  finish.result_code = 0;
  ASSERT_TRUE(MakeTransferEventItem(finish, 1, L"/recv", &item));
  EXPECT_EQ(item.state, FILE_STATE_FINISHED);

  uiadaptor::P2PDirectSendFileNotification offer;
  offer.source_id = 42;
  offer.file_url = "p2p://x";
  offer.file_size = 9;
  offer.md5 = "abc";
  // Each host and port pair becomes one peer address of the item, converted to wide text.
  offer.service_addr_list = {{"10.0.0.2", "7001"}};
  struct NameCase {
    const char* offered;
    const wchar_t* want;
  };
  // The offered name as the one safe-name mapping gives it: the last
  // component, control characters dropped, and for a name with nothing
  // usable left the MD5 of the whole name.
  const NameCase names[] = {{"x.txt", L"/recv/x.txt"},
                            {"../../x.txt", L"/recv/x.txt"},
                            {"a\\..\\x.txt", L"/recv/x.txt"},
                            {"r\x01" "e\x1f" "port.pdf", L"/recv/report.pdf"},
                            {"..", L"/recv/58b9e70b65a77700ba66e9c64d6b9f89"},
                            {"", L"/recv/d41d8cd98f00b204e9800998ecf8427e"}};
  for (const NameCase& c : names) {
    offer.original_file_name = c.offered;
    // The name comes from the other side, so the path must stay directly inside the receive
    // folder: "../../x.txt" loses its folders and ends as /recv/x.txt.
    ASSERT_TRUE(MakeTransferEventItem(offer, 1, L"/recv", &item));
    EXPECT_EQ(item.content.local_path, c.want) << c.offered;
  }
  // These checks read the item left by the last name; the fields below do not depend on the name.
  // The source id serves as both session id and sender.
  EXPECT_EQ(item.content.id, 42);
  EXPECT_EQ(item.content.session_type, 1);
  EXPECT_EQ(item.content.sender_uid, 42);
  // The file name field holds the offer's md5 text, not the offered name, which shows only in the
  // local path.
  EXPECT_EQ(item.content.file_name, L"abc");
  EXPECT_EQ(item.state, FILE_STATE_WAITING);
  EXPECT_EQ(item.direction, 2);
  EXPECT_EQ(item.way, FILE_WAY_DIRECT);
  EXPECT_EQ(item.total_size, 9u);
  ASSERT_EQ(item.peer_addresses.size(), 1u);
  EXPECT_EQ(item.peer_addresses[0].host, L"10.0.0.2");
  EXPECT_EQ(item.peer_addresses[0].port, L"7001");

  uiadaptor::ConnectionStatusChangeNotification other;
  // A notification that is no transfer event is refused with false, so a caller must check the
  // result before using the item.
  EXPECT_FALSE(MakeTransferEventItem(other, 1, L"/recv", &item));
}

}  // namespace
