// Boxes asked for off the UI thread: they go through platform/dialog (its
// test form, answered by ORV_DIALOG_ANSWER) and block only their caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

#include "platform/dialog/dialog.h"
#include "platform/threads/thread.h"
#include "platform/ui/message_box.h"
#include "platform/ui/service_log.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

// Presets the answer for as long as the object lives and removes the display variables, so that no
// desktop session is used. The destructor clears the answer only; the display variables stay
// unset.
struct Env {
  explicit Env(const char* answer) {
    ::setenv("ORV_DIALOG_ANSWER", answer, 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~Env() { ::unsetenv("ORV_DIALOG_ANSWER"); }
};

// The calling thread serves no windows and waits only on the worker's future:
// the worker's box never needs it.
BoxAnswer BoxOnWorker(BoxButtons buttons, ThreadId* worker_id) {
  std::promise<BoxAnswer> answer;
  auto future = answer.get_future();
  std::atomic<ThreadId> id{0};
  const ThreadId worker = StartThread([&] {
    id = CurrentThreadId();
    answer.set_value(MessageBox(0, L"看门狗", L"提示", BoxIcon::kError, buttons));
  });
  EXPECT_NE(worker, 0u);
  EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The worker uses answer and id by reference. Waiting for its end keeps both alive while it
  // needs them, and makes id final before it is copied out.
  EXPECT_TRUE(WaitThread(worker, 20000));
  *worker_id = id;
  return future.get();
}

TEST(BoxOffTheUiThread, AnsweredByTheDialogLayer) {
  // Without this runner an off-thread box would take its default answer, as the second test shows.
  UseDialogsForOffThreadBoxes();
  struct Row {
    const char* preset;
    BoxButtons buttons;
    BoxAnswer answer;
  } rows[] = {
      {"ok", BoxButtons::kOkCancel, BoxAnswer::kOk},
      {"cancel", BoxButtons::kOkCancel, BoxAnswer::kCancel},
      {"ok", BoxButtons::kOk, BoxAnswer::kOk},
      {"no", BoxButtons::kYesNoCancel, BoxAnswer::kNo},
      {"yes", BoxButtons::kYesNoCancel, BoxAnswer::kYes},
      {"cancel", BoxButtons::kYesNoCancel, BoxAnswer::kCancel},
  };
  for (const auto& r : rows) {
    Env env(r.preset);
    // Cleared for each row, so the two entries counted below belong to this box alone. The second
    // entry carries the answer and the id of the asking thread.
    ClearServiceUses();
    ThreadId worker = 0;
    EXPECT_EQ(BoxOnWorker(r.buttons, &worker), r.answer) << r.preset;
    const auto uses = ServiceUses("box");
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_TRUE(uses[1]["off_thread"].asBool());
    EXPECT_EQ(uses[1]["thread"].asUInt(), worker);
    EXPECT_EQ(uses[1]["answer"].asString(), BoxAnswerName(r.answer));
  }
}

TEST(BoxOffTheUiThread, WithoutARunnerTakesTheDefaultAndLogs) {
  // Takes away the runner that the test above may have installed. The default then depends on the
  // buttons: cancel where there is one, ok for a box with ok alone.
  SetOffThreadBoxRunner(nullptr);
  std::vector<std::string> lines;
  // The sink is called on the worker threads, so adding a line needs the lock.
  std::mutex mu;
  SetLogSink([&](LogLevel, const std::string& l) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(l);
  });
  ThreadId worker = 0;
  EXPECT_EQ(BoxOnWorker(BoxButtons::kYesNoCancel, &worker), BoxAnswer::kCancel);
  EXPECT_EQ(BoxOnWorker(BoxButtons::kOk, &worker), BoxAnswer::kOk);
  // The sink refers to locals of this test and must be gone before they are. Both workers have
  // been waited for, so the lines are read without the lock.
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("看门狗"), std::string::npos);
}

}  // namespace
}  // namespace platform::ui
