// The session window's file and page-link events reach the file actions:
// a drop becomes transfer tasks of the window's session, a card's download
// link a download task, a row's accept starts the offer, and the close asks
// while transfers run. The task manager's runner only records the tasks.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "control/ov_chat_wnd.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "tests/control/session_windows_fixture.h"

namespace orv_test {
namespace {

using orv::winclient::ui::ctrl::COvChatWnd;

// Drives a chat window through its named UI events and checks the outcome in the process-wide task
// manager, not in the window. The fixture points the received-files path at a subfolder of the
// test's directory and swaps in a runner that just returns true. The test body is one sequence:
// its tasks pile up under session 2101, and the final count relies on every earlier step.
struct SessionFileEvents : SessionWindows {
  fs::path received;
  void SetUp() override {
    SessionWindows::SetUp();
    received = dir / "received";
    COvAPI& api = COvAPI::GetInstance();
    // The manager is a singleton, so tasks left by another test would upset the counts.
    api.FileTransferTaskManager().Clear();
    api.SetPath(COvAPI::PATH_RECEIVED_FILES, platform::Utf8ToWide(received.string()));
    api.FileTransferTaskManager().TaskRunner.Set([](const FileTransferTask&) { return true; });
  }
  void TearDown() override {
    COvAPI::GetInstance().FileTransferTaskManager().TaskRunner.Set(nullptr);
    COvAPI::GetInstance().FileTransferTaskManager().Clear();
    SessionWindows::TearDown();
  }
  static size_t TaskCount(int64_t session) {
    std::vector<FileTransferTask> tasks;
    (void)COvAPI::GetInstance().FileTransferTaskManager().GetSessionTasks(session, 1, tasks);
    return tasks.size();
  }
};

TEST_F(SessionFileEvents, DropsCardsRowsAndTheCloseReachTheFileActions) {
  auto chat = Open<COvChatWnd>(2101);
  const fs::path a = dir / "a.txt", b = dir / "b.txt";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  orv::winclient::ui::view::DropFileList files{{platform::Utf8ToWide(a.string()), false},
                                               {platform::Utf8ToWide(b.string()), false}};
  Fire(*chat, L"files_drag_drop", &files);
  // Polled, because the tasks need not exist yet when the event returns.
  EXPECT_TRUE(Until([] { return TaskCount(2101) == 2; }, 20000));

  std::wstring card = L"msg-3-7?uid:1002?fileid:F1?filename:../c.zip?filesize:1?filepath:autosave";
  Fire(*chat, L"display_download_click", &card);
  FileTransferTask task;
  ASSERT_TRUE(COvAPI::GetInstance().GetFileTransferTask(FileTaskKey(2101, 1, 2, L"F1").GetText(), task));
  // The link names "../c.zip", yet the path must be received/c.zip: the parent step is dropped, so
  // a sender's name cannot leave the folder.
  EXPECT_EQ(task.data.content.local_path, platform::Utf8ToWide((received / "c.zip").string()));

  // An offer of the list accepted automatically.
  FileTransferTask offer;
  offer.data.direction = FILE_DIRECTION_RECEIVE;
  offer.data.state = FILE_STATE_WAITING;
  offer.data.content.id = 2101;
  offer.data.content.session_type = 1;
  offer.data.content.local_path = L"../o.txt";
  offer.key = FileTaskKey(2101, 1, 2, L"O1").GetText();
  ASSERT_TRUE(COvAPI::GetInstance().FileTransferTaskManager().AddTask(offer, false));
  // Read back because the test never sets task_id, which the row event needs.
  ASSERT_TRUE(COvAPI::GetInstance().GetFileTransferTask(offer.key, offer));
  std::wstring row = offer.task_id;
  Fire(*chat, L"file_opt_recvfile", &row);
  // `offer` is a copy, so it is fetched again to see the accept's new path and state.
  ASSERT_TRUE(COvAPI::GetInstance().GetFileTransferTask(offer.key, offer));
  EXPECT_EQ(offer.data.content.local_path, platform::Utf8ToWide((received / "o.txt").string()));
  EXPECT_EQ(offer.data.state, FILE_STATE_CONNECTED);

  pui::ClearServiceUses();
  // Queued before the close, which asks during the event itself.
  pui::QueueBoxAnswer(pui::BoxAnswer::kCancel, L"如果关闭窗口，将会终止文件传送，是否关闭窗口？");
  EXPECT_EQ(Fire(*chat, L"btn_close"), 1);
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"如果关闭窗口，将会终止文件传送，是否关闭窗口？"});
  // Two drops, one card download and one offer: cancelling the close ends none of them.
  EXPECT_EQ(TaskCount(2101), 4u);
}

}  // namespace
}  // namespace orv_test
