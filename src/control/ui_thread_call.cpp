/*
 * Runs work directly on the caller's thread or hands it to the UI thread through CUIRunableObject.
 */
#include "control/ui_thread_call.h"

#include <glog/logging.h>

#include "facade/ui_runable_object.h"
#include "facade/ui_thread_values.h"
#include "platform/threads/thread.h"

namespace orv::winclient::ui::ctrl {

void RunOnUiThread(const std::function<void()>& work) {
  const platform::ThreadId ui = GetUIThreadId();
  if (ui == 0 || ui == platform::CurrentThreadId()) {
    work();
    return;
  }
  CUIRunableObject handover;
  // A refused hand-over is only logged: the function returns nothing the caller could check.
  if (!handover.RunOnUIThread(work)) LOG(WARNING) << "RunOnUiThread: the UI thread did not take the work";
}

}  // namespace orv::winclient::ui::ctrl
