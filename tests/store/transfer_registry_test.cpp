// The transfer registry: its status machine, guarded steps and records, and a
// race of many threads over the same transfers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "records/msg_data.h"
#include "store/file_transfer_manager.h"

namespace {

using util::FileTransferManager;

// Brings a URL's entry to `status` through SetTransferMessage (unchecked).
void Force(FileTransferManager& m, const std::string& url, int32_t status) {
  m.SetTransferMessage(url, status, uiadaptor::MsgData{});
}

TEST(TransferRegistry, StatusMachine) {
  // {from (-1: no entry), to, allowed}
  struct Case {
    int32_t from, to;
    bool allowed;
  } cases[] = {
      {-1, 3, true}, {-1, 6, true}, {-1, 13, true}, {-1, 17, true}, {-1, 4, false}, {-1, 7, false},
      {0, 13, true}, {0, 7, false}, {2, 17, true}, {2, 7, false},
      {3, 4, true}, {3, 12, true}, {3, 5, false}, {4, 5, true}, {4, 12, true}, {4, 3, false},
      {6, 7, true}, {6, 8, false}, {7, 8, true}, {7, 6, false}, {12, 13, true}, {12, 14, false},
      {13, 14, true}, {13, 15, false}, {14, 15, true}, {14, 16, false}, {15, 16, true}, {15, 13, false},
      {17, 18, true}, {17, 19, false}, {18, 19, true}, {19, 20, true}, {19, 17, false},
      // Final and unused statuses allow every change.
      {16, 3, true}, {20, 1, true}, {5, 0, true}, {8, 13, true}, {1, 19, true}, {10, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    FileTransferManager m;
    if (c.from >= 0) Force(m, "u", c.from);
    EXPECT_EQ(m.ChangeTransferStatus(c.to, "u"), c.allowed);
    const int32_t expected = c.allowed ? c.to : (c.from >= 0 ? c.from : 0);
    EXPECT_EQ(m.GetTransferStatus("u"), expected);
  }
}

TEST(TransferRegistry, GuardedSteps) {
  struct Case {
    int32_t from;  // -1: no entry
    int32_t to;
    std::vector<int32_t> expected;
    bool made;
  } cases[] = {
      {3, 4, {3}, true},        {6, 4, {3}, false},   {-1, 4, {3}, false},  {0, 4, {3}, false},
      {2, 4, {3}, false},       {4, 5, {4}, true},    {3, 12, {3, 4}, true}, {4, 12, {3, 4}, true},
      {13, 14, {13}, true},     {15, 14, {13}, false}, {16, 14, {13}, true}, {17, 18, {17}, true},
      {19, 18, {17}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    FileTransferManager m;
    if (c.from >= 0) Force(m, "u", c.from);
    bool made = false;
    if (c.expected.size() == 1) made = m.GuardedTransferStep("u", c.to, {c.expected[0]});
    else made = m.GuardedTransferStep("u", c.to, {c.expected[0], c.expected[1]});
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(m.GetTransferStatus("u"), c.made ? c.to : std::max(c.from, 0));
  }
  // The upgrade package's queueing step creates a missing entry and moves 0 or 2.
  for (int32_t from : {-1, 0, 2, 20}) {
    FileTransferManager m;
    if (from >= 0) Force(m, "pkg", from);
    EXPECT_TRUE(m.QueueUpgradePackageStep("pkg")) << from;
    EXPECT_EQ(m.GetTransferStatus("pkg"), 17);
  }
  FileTransferManager busy;
  Force(busy, "pkg", 19);
  EXPECT_FALSE(busy.QueueUpgradePackageStep("pkg"));
  EXPECT_EQ(busy.GetTransferStatus("pkg"), 19);
}

TEST(TransferRegistry, RecordsOffersAndMessages) {
  FileTransferManager m;
  util::FileTransferP2pDownloadBaseInfo offer;
  offer.file_url = "u";
  offer.sender_uid = 9;
  offer.original_file_name = "../../a.txt";

  // An offer on an entry at 15 resets it to 6; SetTransferMessage stores unchecked.
  Force(m, "u", 15);
  m.SetP2pDownloadBaseInfo(offer);
  EXPECT_EQ(m.GetTransferStatus("u"), 6);
  Force(m, "v", 3);
  uiadaptor::MsgData message;
  message.msg_id = 77;
  m.SetTransferMessage("v", 7, message);
  EXPECT_EQ(m.GetTransferStatus("v"), 7);
  uiadaptor::MsgData out;
  ASSERT_TRUE(m.GetTransferMessage("v", out));
  EXPECT_EQ(out.msg_id, 77);

  // A peer's offer never replaces a running transfer with the same URL.
  m.SetTransferMessage("busy", 5, message);
  offer.file_url = "busy";
  EXPECT_FALSE(m.AddP2pDownloadBaseInfoIfAbsent(offer));
  EXPECT_EQ(m.GetTransferStatus("busy"), 5);
  util::FileTransferP2pDownloadBaseInfo got;
  EXPECT_FALSE(m.GetP2pDownloadBaseInfo("busy", got));
  offer.file_url = "fresh";
  EXPECT_TRUE(m.AddP2pDownloadBaseInfoIfAbsent(offer));
  ASSERT_TRUE(m.GetP2pDownloadBaseInfo("fresh", got));
  EXPECT_EQ(got.sender_uid, 9);
  EXPECT_EQ(got.original_file_name, "../../a.txt");
  EXPECT_EQ(m.GetTransferStatus("fresh"), 6);

  // An entry made by a status change holds no message.
  ASSERT_TRUE(m.ChangeTransferStatus(13, "w"));
  EXPECT_FALSE(m.GetTransferMessage("w", out));

  util::FileTransferInfo info;
  info.file_url = "w";
  m.SetTransferInfo(info);
  m.RemoveTransferEntry("w");
  EXPECT_EQ(m.GetTransferStatus("w"), 0);
  EXPECT_TRUE(m.GetTransferInfo("w", info));
  Force(m, "w", 13);
  m.RemoveTransfer("w");
  EXPECT_FALSE(m.GetTransferInfo("w", info));
  EXPECT_EQ(m.GetTransferStatus("w"), 0);

  m.ClearTransferEntries();
  EXPECT_EQ(m.GetTransferStatus("v"), 0);
}

// Many threads push the same uploads along 13 -> 14 -> 15 while readers watch:
// every status read is one the machine can hold, and each change is made once.
TEST(TransferRegistry, ConcurrentChangesHappenExactlyOnce) {
  FileTransferManager m;
  const int kUrls = 16, kWriters = 8, kRounds = 200;
  std::atomic<int> made[kUrls][3] = {};
  std::atomic<bool> stop{false}, bad_read{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      const std::set<int32_t> legal = {0, 13, 14, 15};
      while (!stop.load()) {
        for (int u = 0; u < kUrls; ++u) {
          if (!legal.count(m.GetTransferStatus("u" + std::to_string(u)))) bad_read = true;
        }
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, round] {
        for (int u = 0; u < kUrls; ++u) {
          const std::string url = "u" + std::to_string(u);
          const int32_t steps[3] = {13, 14, 15};
          for (int s = 0; s < 3; ++s) {
            if (m.ChangeTransferStatus(steps[s], url)) made[u][s]++;
          }
        }
        (void)round;
      });
    }
    for (auto& t : writers) t.join();
    for (int u = 0; u < kUrls; ++u) {
      for (int s = 0; s < 3; ++s) ASSERT_EQ(made[u][s].exchange(0), 1) << "url " << u << " step " << s;
      m.RemoveTransferEntry("u" + std::to_string(u));
    }
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_FALSE(bad_read.load());
}

}  // namespace
