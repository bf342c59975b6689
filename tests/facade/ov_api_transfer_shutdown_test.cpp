// COvAPI::Shutdown on the UI thread while the file-transfer refresh round's
// UI-update callback waits for a hand-over to that thread and a task thread
// sits in its transfer: the UI thread serves the hand-over while it joins,
// so the refresh and task threads end within the limit and the tasks go.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "facade/ui_runable_object.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "tests/facade/framework_fixture.h"

namespace {

TEST(OvApiTransferShutdown, OnTheUiThreadItServesTheRefreshRoundsHandOverAndJoinsTheTaskThreads) {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  std::string folder = (std::filesystem::temp_directory_path() / "orv-facade-xfer-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  ::mkdir((folder + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  auto api = std::make_unique<COvAPI>();
  ASSERT_EQ(api->Init(platform::Utf8ToWide(folder + "/home"), L"", L"", false, false), 0);
  CFileTransferTaskManager& tasks = api->FileTransferTaskManager();

  std::atomic<bool> in_round{false};
  std::atomic<int> handed_over{-1};
  std::atomic<bool> ran_on_ui{false};
  tasks.UiUpdateCallback.Set([&](int64_t, int, const std::vector<FileTransferListItem>&) {
    if (in_round.exchange(true)) return;  // the first call waits; later ones return at once
    CUIRunableObject handover;
    handed_over = handover.RunOnUIThread([&] { ran_on_ui = platform::CurrentThreadId() == FrameworkUi::thread(); });
  });
  // A transfer that blocks until Shutdown closes the gate (as an adaptor
  // call does until its cancel).
  std::atomic<bool> transferring{false};
  COvAPI* raw = api.get();
  tasks.TaskRunner.Set([&transferring, raw](const FileTransferTask&) {
    transferring = true;
    while (raw->HasAdaptor()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return false;
  });

  long long took_ms = -1;
  ASSERT_EQ(FrameworkUi::Run([&] {
              // The UI thread is busy here: the round's hand-over waits in its
              // queue until Shutdown serves it.
              FileTransferTask task;
              task.key = L"1002_1_1_F1";
              task.data.direction = FILE_DIRECTION_SEND;
              task.data.way = FILE_WAY_OBJECT_STORE;
              task.data.state = FILE_STATE_WAITING;
              task.data.content.id = 1002;
              task.data.content.session_type = 1;
              task.data.content.file_id = L"F1";
              if (!tasks.AddTask(task, true)) return;
              for (int i = 0; i < ScaledMs(20000) && !(in_round && transferring); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
              const auto start = std::chrono::steady_clock::now();
              api->Shutdown();
              took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
            }),
            1);

  EXPECT_TRUE(in_round);
  EXPECT_TRUE(transferring);
  EXPECT_EQ(handed_over.load(), 1);
  EXPECT_TRUE(ran_on_ui);
  EXPECT_GE(took_ms, 0);
  EXPECT_LT(took_ms, ScaledMs(kFacadeShutdownWaitDefaultMs));
  EXPECT_FALSE(tasks.IsRefreshRunning());
  EXPECT_EQ(tasks.GetTaskCount(), 0u);
  EXPECT_FALSE(api->HasAdaptor());
  tasks.TaskRunner.Clear();
  tasks.UiUpdateCallback.Clear();
  api.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
