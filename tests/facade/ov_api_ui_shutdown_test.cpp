// COvAPI::Shutdown on the UI thread while a slot handler on the event loop
// waits for a hand-over to that thread and a tracked thread runs: the UI
// thread serves the hand-over while it joins, so every thread ends within
// the limit, and facade calls meanwhile get no adaptor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "facade/ov_api.h"
#include "facade/ui_runable_object.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"
#include "records/notifications.h"
#include "tests/facade/framework_fixture.h"

namespace {

const bool kZoneNamed = [] {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  return true;
}();

// A thread of the runner that serves its queue until the quit.
int ServeUntilQuit(void*, int) {
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (queue == nullptr) return -1;
  platform::Message message;
  while (queue->Get(&message) == platform::MessageQueue::GetResult::kMessage) {
  }
  return 0;
}

TEST(OvApiUiShutdown, OnTheUiThreadItServesTheHandOverOfASlotHandlerWhileItJoins) {
  std::string folder = (std::filesystem::temp_directory_path() / "orv-facade-ui-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  ::mkdir((folder + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  auto api = std::make_unique<COvAPI>();
  ASSERT_EQ(api->Init(platform::Utf8ToWide(folder + "/home"), L"", L"", false, false), 0);

  platform::ThreadId tracked = 0;
  ASSERT_EQ(api->DelegateManager().Invoke(CDelegate{nullptr, &ServeUntilQuit}, 0, true, &tracked, true), 0);

  std::atomic<bool> entered{false};
  std::atomic<int> handed_over{-1};
  std::atomic<bool> ran_on_ui{false};
  api->ConnectionStatusHandler.Set([&](bool) {
    entered = true;
    CUIRunableObject handover;
    handed_over = handover.RunOnUIThread([&] { ran_on_ui = platform::CurrentThreadId() == FrameworkUi::thread(); });
  });

  std::atomic<bool> gate_seen_closed{false};
  std::atomic<bool> stop_probe{false};
  std::thread probe([&] {
    // A facade call from another thread while Shutdown runs finds no adaptor.
    while (!stop_probe) {
      COvAPI::AdaptorUse use(*api);
      if (!use && entered) gate_seen_closed = true;
      std::this_thread::yield();
    }
  });

  long long took_ms = -1;
  const platform::ThreadId event_loop = api->GetWorkerThreadId(4);
  ASSERT_EQ(FrameworkUi::Run([&] {
              // The UI thread is busy here, so the handler's hand-over waits
              // in its queue until Shutdown serves it.
              auto status = std::make_shared<uiadaptor::ConnectionStatusChangeNotification>();
              status->connection_status = 0;
              COvAPI::NotificationThunk(status);
              for (int i = 0; i < ScaledMs(20000) && !entered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
              const auto start = std::chrono::steady_clock::now();
              api->Shutdown();
              took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
            }),
            1);
  stop_probe = true;
  probe.join();

  EXPECT_TRUE(entered);
  EXPECT_EQ(handed_over.load(), 1);
  EXPECT_TRUE(ran_on_ui);
  EXPECT_TRUE(gate_seen_closed);
  EXPECT_GE(took_ms, 0);
  EXPECT_LT(took_ms, ScaledMs(kFacadeShutdownWaitDefaultMs));
  EXPECT_FALSE(platform::IsThreadAlive(tracked));
  EXPECT_FALSE(platform::IsThreadAlive(event_loop));
  EXPECT_FALSE(api->HasAdaptor());
  api.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
