// COvUIMain's watchdog: a worker that probes the UI thread once a second and
// offers a restart when the UI thread has not answered one probe in time.
#include <glog/logging.h>

#include <chrono>
#include <thread>

#include "common/interface_trace.h"
#include "control/ov_main_wnd.h"
#include "control/ov_ui_main.h"
#include "facade/ov_messages.h"
#include "platform/ui/message_box.h"
#include "platform/threads/message_queue.h"

namespace orv::winclient::ui::ctrl {

int COvUIMain::WatchdogThunk(void* self, int) { return static_cast<COvUIMain*>(self)->MainThreadTestProc(); }

int COvUIMain::MainThreadTestProc() {
  CInterfaceTrace trace("orv::winclient::ui::ctrl::COvUIMain::MainThreadTestProc");
  const platform::WindowHandle target = main_wnd_ ? main_wnd_->GetHWND() : 0;
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (!queue) return 0;
  const platform::ThreadId self = platform::CurrentThreadId();
  (void)platform::PostThreadMessage(self, platform::Message(IM_THREAD_TICK));
  uint64_t elapsed = 0;
  for (;;) {
    platform::Message message;
    const auto got = queue->Get(&message);
    if (got != platform::MessageQueue::GetResult::kMessage) break;  // quit from the runner, or closed
    if (message.code != IM_THREAD_TICK) continue;
    if (elapsed % static_cast<uint64_t>(timings_.probe_period_ms) == 0) {
      // The null message: the window's procedure answers it at once unless
      // the UI thread hangs. The send keeps nothing of ours once it gives up.
      int64_t answer = 0;
      if (!platform::SendWindowMessageTimeout(target, 0, 0, 0, timings_.probe_timeout_ms, &answer)) {
        LOG(WARNING) << "Main thread is suspened!";
        // Off the UI thread the toolkit's box never touches the hanging UI
        // thread: the dialog program asks (UseDialogsForOffThreadBoxes).
        if (platform::ui::MessageBox(0, L"当前程序无响应，您是否需要重新启动该程序？", L"提示",
                                     platform::ui::BoxIcon::kInformation,
                                     platform::ui::BoxButtons::kOkCancel) == platform::ui::BoxAnswer::kOk)
          RestartApp();
      }
    }
    elapsed += static_cast<uint64_t>(timings_.tick_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(timings_.tick_ms));
    (void)platform::PostThreadMessage(self, platform::Message(IM_THREAD_TICK));
  }
  return 0;
}

}  // namespace orv::winclient::ui::ctrl
