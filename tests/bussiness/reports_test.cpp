// The transfer reports: progress only for a transfer the registry still
// runs, the finish report always, and nothing at all without a callback.
#include <gtest/gtest.h>

#include "bussiness/background_thread_util.h"
#include "scripted_link.h"

namespace {

using testing_support::NotificationLog;

TEST(ClientReports, ProgressNeedsARunningTransferAndFinishIsAlwaysReported) {
  // The log is shared by the whole process, so entries left by an earlier test would upset the
  // exact count checked below.
  NotificationLog::Clear();
  bussiness::BackgroundThreadUtil threads(nullptr, nullptr, nullptr, nullptr);
  threads.SendFileFinishEventToUI(1, 0, 5, 0, 9, 0, -107, "oss/a", "/tmp/a", "cancelled");
  EXPECT_TRUE(NotificationLog::All().empty());  // no callback yet

  threads.SetNotificationCallback(&NotificationLog::Callback);
  threads.SendFileTransferStatusToUI(1, 0, 5, 0, 9, 0, 100, 10, 1, "oss/a", "/tmp/a");  // no entry
  uiadaptor::MsgData message;
  threads.TransferManager().SetTransferMessage("oss/a", 2, message);  // idle (cancelled)
  threads.SendFileTransferStatusToUI(1, 0, 5, 0, 9, 0, 100, 10, 1, "oss/a", "/tmp/a");
  EXPECT_TRUE(NotificationLog::All().empty());

  // With state 3 in the registry the progress report passes; without an entry, or in state 2, the
  // same call left the log empty.
  threads.TransferManager().SetTransferMessage("oss/a", 3, message);
  threads.SendFileTransferStatusToUI(2, 1, 5, 0, 9, 4, 100, 10, 1, "oss/a", "/tmp/a");
  // Emptying the registry first shows that the finish report does not depend on an entry: it must
  // still arrive as the second notification.
  threads.TransferManager().ClearTransferEntries();
  threads.SendFileFinishEventToUI(2, 1, 5, 0, 9, 4, -107, "oss/a", "/tmp/a", "cancelled");

  const auto all = NotificationLog::All();
  // One progress and one finish report are expected. This has to be an ASSERT, because the lines
  // below index the list and would read past its end if a report were missing.
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(all[0]->GetType(), uiadaptor::CHATMESSAGETYPE_FILE_TRANSFER_STATUS);
  const auto& progress = static_cast<uiadaptor::FileTransferStausNotification&>(*all[0]);
  EXPECT_EQ(progress.transfer_type, 2);
  EXPECT_EQ(progress.transfer_direction, 1);
  EXPECT_EQ(progress.msg_unsent_seq, 4);
  EXPECT_EQ(progress.file_size, 100);
  EXPECT_EQ(progress.transferred_size, 10);
  EXPECT_TRUE(progress.is_first_report);
  ASSERT_EQ(all[1]->GetType(), uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ);
  const auto& finish = static_cast<uiadaptor::FinishFileTransferNotification&>(*all[1]);
  EXPECT_EQ(finish.result_code, -107);
  EXPECT_EQ(finish.result_text, "cancelled");
  EXPECT_EQ(finish.file_full_path, "/tmp/a");
  EXPECT_EQ(finish.session_id, 5);
}

TEST(ClientReports, QueuesKeepOneRefreshOfEachKind) {
  bussiness::BackgroundThreadUtil threads(nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 3; ++i) {
    threads.PostSessionUpdateRequest();
    threads.PostRefreshOgranizationRequest();
  }
  // Three rounds made six posts, yet two remain: one session refresh and one organization refresh.
  EXPECT_EQ(threads.PendingMessagePostCount(), 2u);
  threads.PostMessageRequest(std::make_shared<uiadaptor::SessionUpDateRequest>());  // a plain post is not folded
  EXPECT_EQ(threads.PendingMessagePostCount(), 3u);
  // The start empties the queue; the post thread then drains what comes.
  EXPECT_TRUE(threads.StartBackgroundThread());
  // The count falls from 3 to 0, so requests queued before the start do not survive it.
  EXPECT_EQ(threads.PendingMessagePostCount(), 0u);
  EXPECT_FALSE(threads.StartBackgroundThread());  // once only
  threads.Release();
}

}  // namespace
