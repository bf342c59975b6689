// COvAPI's file transfers over a real adaptor in a fresh home (no server):
// the routing of transfer events into tasks, the runner's refusals, the task
// operations' answers without a transfer behind them, and Shutdown's end of
// the task threads. Transfers that run are tested end to end with the
// fixtures (tests/apps).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "transfer_wait.h"
#include "platform/codepage/utf8.h"

namespace {

// The zone named once before main (see ov_api_test.cpp: an unset TZ makes
// every log line reload it under a lock ThreadSanitizer cannot see).
const bool kZoneNamed = [] {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  return true;
}();

class TransfersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orv-xfer-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    const std::string runtime = root_ + "/run";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::mkdir((root_ + "/home").c_str(), 0700);
    ASSERT_EQ(api_.Init(platform::Utf8ToWide(root_ + "/home"), L"", L"", false, false), 0);
    api_.SetOwnUid(7);
  }
  void TearDown() override {
    api_.Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // An offer of file F9 from user 7 in the two-person session with 7.
  static MessageDataItem Offer(int state) {
    MessageDataItem item;
    item.direction = FILE_DIRECTION_RECEIVE;
    item.way = FILE_WAY_DIRECT;
    item.state = state;
    item.total_size = 2 * 1048576;
    item.content.id = 7;
    item.content.session_type = 1;
    item.content.sender_uid = 7;
    item.content.file_id = L"F9";
    item.content.local_path = L"/recv/x.bin";
    item.content.file_name = L"md5text";
    return item;
  }

  std::string root_;
  COvAPI api_;
};

TEST_F(TransfersTest, OffersBecomeWaitingTasksOnlyWhenSlotSevenTakesThem) {
  auto& tasks = api_.FileTransferTaskManager();
  EXPECT_EQ(api_.OnFileTransferEvent(Offer(1)), 0);  // no slot 7: no task
  EXPECT_EQ(tasks.GetTaskCount(), 0u);
  api_.FileTransferRequestHandler.Set([](const MessageDataItem&) { return 0; });
  (void)api_.OnFileTransferEvent(Offer(1));
  EXPECT_EQ(tasks.GetTaskCount(), 0u);
  api_.FileTransferRequestHandler.Set([](const MessageDataItem&) { return 1; });
  (void)api_.OnFileTransferEvent(Offer(1));
  FileTransferTask task;
  ASSERT_TRUE(api_.GetFileTransferTask(L"7_1_2_F9", task));
  EXPECT_EQ(task.data.state, 1);  // waits for the window; not started
  EXPECT_EQ(task.task_id.size(), 36u);
  std::wstring key;
  ASSERT_TRUE(api_.GetFileTransferKeyByTaskId(task.task_id, key));
  EXPECT_EQ(key, L"7_1_2_F9");
  EXPECT_FALSE(api_.IsFileTransferTaskAbsent(L"7_1_2_F9"));
  EXPECT_FALSE(api_.IsFileTransferTaskAbsent(L"/recv/x.bin"));
  EXPECT_TRUE(api_.IsFileTransferTaskAbsent(L"/recv/y.bin"));

  // Progress updates the task without touching its content; others nothing.
  MessageDataItem progress = Offer(3);
  progress.done = 1000;
  progress.content.local_path = L"/elsewhere";
  (void)api_.OnFileTransferEvent(progress);
  ASSERT_TRUE(api_.GetFileTransferTask(L"7_1_2_F9", task));
  EXPECT_EQ(task.data.state, 3);
  EXPECT_EQ(task.data.done, 1000u);
  EXPECT_EQ(task.data.content.local_path, L"/recv/x.bin");
  (void)api_.OnFileTransferEvent(Offer(4));
  ASSERT_TRUE(api_.GetFileTransferTask(L"7_1_2_F9", task));
  EXPECT_EQ(task.data.state, 3);
  MessageDataItem stranger = Offer(3);
  stranger.content.file_id = L"other";
  (void)api_.OnFileTransferEvent(stranger);
  EXPECT_EQ(tasks.GetTaskCount(), 1u);
  // The end marks the task ended; the refresh thread's next round drops it.
  (void)api_.OnFileTransferEvent(Offer(5));
  if (api_.GetFileTransferTask(L"7_1_2_F9", task)) {
    EXPECT_EQ(task.data.state, 6);
  }
  EXPECT_TRUE(Eventually([&] { return !api_.GetFileTransferTask(L"7_1_2_F9", task); }));
}

TEST_F(TransfersTest, RunsOfUnknownCombinationsFailAndEndTheirTask) {
  auto& tasks = api_.FileTransferTaskManager();
  for (auto [direction, way] : {std::pair<int, int>{3, 1}, {1, 3}, {0, 0}}) {
    FileTransferTask task;
    task.key = L"k" + std::to_wstring(direction) + std::to_wstring(way);
    task.data.direction = direction;
    task.data.way = way;
    EXPECT_FALSE(api_.RunFileTransferTask(task));
    ASSERT_TRUE(tasks.AddTask(task, true));
    EXPECT_TRUE(Eventually([&] {
      FileTransferTask t;
      return !tasks.GetTask(task.key, t) || t.data.state == FILE_STATE_ENDED;
    }));
  }
}

TEST_F(TransfersTest, CancelAndTurnWithoutATransferBehindThem) {
  EXPECT_FALSE(api_.CancelFileTransferTask(L"7_1_1_none"));  // unknown key
  FileTransferTask task;
  task.key = FileTaskKey(7, 1, 1, L"F1").GetText();
  task.data.direction = 1;
  task.data.way = FILE_WAY_DIRECT;
  task.data.state = 1;
  task.data.content.id = 7;
  task.data.content.session_type = 1;
  task.data.content.file_id = L"F1";
  ASSERT_TRUE(api_.FileTransferTaskManager().AddTask(task, false));
  // The adaptor knows no such transfer: refused, the task left as it is.
  EXPECT_FALSE(api_.CancelFileTransferTask(task.key));
  EXPECT_TRUE(api_.GetFileTransferTask(task.key, task));
  EXPECT_EQ(task.data.state, 1);
  EXPECT_TRUE(api_.TurnFileTransferToOffline(task.key, FILE_WAY_DIRECT));           // the same way
  EXPECT_FALSE(api_.TurnFileTransferToOffline(task.key, FILE_WAY_OBJECT_STORE));    // nothing to turn
  EXPECT_FALSE(api_.TurnFileTransferToOffline(L"nobody", FILE_WAY_OBJECT_STORE));
  MessageDataItem store = task.data;
  store.way = FILE_WAY_OBJECT_STORE;
  ASSERT_TRUE(api_.UpdateFileTransferTask(task.key, store, true));
  EXPECT_FALSE(api_.TurnFileTransferToOffline(task.key, FILE_WAY_DIRECT));  // object store to direct
  EXPECT_TRUE(api_.CloseAllFileTransferTask());
}

TEST(OvApiTransfers, CloseAllWithoutTasksCallsNothingAndShutdownEndsTheTaskThreads) {
  COvAPI api;  // no adaptor: close-all still answers true
  EXPECT_TRUE(api.CloseAllFileTransferTask());
  std::string tmpl = (std::filesystem::temp_directory_path() / "orv-xfer-XXXXXX").string();
  const std::string root = mkdtemp(tmpl.data());
  ::mkdir((root + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  ::mkdir((root + "/home").c_str(), 0700);
  ASSERT_EQ(api.Init(platform::Utf8ToWide(root + "/home"), L"", L"", false, false), 0);
  // A runner that only ends when Shutdown has closed the gate: the task
  // thread must be joined before the adaptor is released.
  std::atomic<bool> inside{false};
  api.FileTransferTaskManager().TaskRunner.Set([&](const FileTransferTask&) {
    inside = true;
    while (api.HasAdaptor()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return false;
  });
  FileTransferTask task;
  task.key = L"1_2_1_x";
  ASSERT_TRUE(api.FileTransferTaskManager().AddTask(task, true));
  ASSERT_TRUE(Eventually([&] { return inside.load(); }));
  const auto start = std::chrono::steady_clock::now();
  api.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(10000)));
  EXPECT_EQ(api.FileTransferTaskManager().GetTaskCount(), 0u);
  EXPECT_FALSE(api.FileTransferTaskManager().IsRefreshRunning());
  api.FileTransferTaskManager().TaskRunner.Clear();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
