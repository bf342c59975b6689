/*
 * Runs a callable on the UI thread while its caller waits. RunOnUIThread calls the work directly
 * when already on that thread; otherwise it stores the work and sends a window message carrying
 * the object's own address, which HandleWindowMessage turns back into a call of Run. The outcome
 * travels back in ran_, read after the send returns. A process-wide flag, set by Close, stops
 * hand-overs between threads.
 */
#include "facade/ui_runable_object.h"

#include <glog/logging.h>

#include <atomic>
#include <exception>
#include <utility>

#include "facade/ui_thread_values.h"
#include "platform/threads/message_queue.h"
#include "platform/uithread/window.h"

namespace {

std::atomic<bool> g_closed{false};

// Runs the work; 1 when it returned, 0 when it threw (logged).
int RunCaught(const std::function<void()>& work) {
  try {
    work();
    return 1;
  } catch (const std::exception& e) {
    LOG(ERROR) << "CUIRunableObject::Run work ended by exception: " << e.what();
  } catch (...) {
    LOG(ERROR) << "CUIRunableObject::Run work ended by an unknown exception";
  }
  return 0;
}

}  // namespace

void CUIRunableObject::Run() {
  ran_ = 0;
  if (g_closed.load(std::memory_order_acquire)) return;  // reached the window after Close
  ran_ = RunCaught(work_);
}

int CUIRunableObject::RunOnUIThread(std::function<void()> work) {
  if (!work) {
    LOG(ERROR) << "CUIRunableObject::RunOnUIThread called with empty work";
    return 0;
  }
  const platform::ThreadId ui_thread = GetUIThreadId();
  if (ui_thread != 0 && ui_thread == platform::CurrentThreadId()) return RunCaught(work);

  const platform::WindowHandle main_window = GetMainWindowHandle();
  const uint32_t message = GetUIRunableMessageId();
  if (ui_thread == 0 || main_window == 0 || message == 0) return 0;
  if (g_closed.load(std::memory_order_acquire)) return 0;
  work_ = std::move(work);
  // Cleared before the send, so a dropped message reads as 0 and not as an earlier result.
  ran_ = 0;
  // Returns once the UI thread has served the message, or dropped it.
  (void)platform::SendWindowMessage(main_window, message, 0, reinterpret_cast<int64_t>(this));
  return ran_;
}

bool CUIRunableObject::HandleWindowMessage(uint32_t code, int64_t lparam) {
  const uint32_t message = GetUIRunableMessageId();
  if (message == 0 || code != message) return false;
  // A null lparam runs nothing, yet the message still counts as handled.
  if (auto* object = reinterpret_cast<CUIRunableObject*>(lparam)) object->Run();
  return true;
}

void CUIRunableObject::Close() {
  if (GetUIThreadId() == 0 || GetUIThreadId() != platform::CurrentThreadId()) {
    CUIRunableObject closer;
    // 0 means Close did not run on the UI thread; the flag is then set from here and the queue
    // stays as it is.
    if (closer.RunOnUIThread([] { Close(); }) == 0) g_closed.store(true, std::memory_order_release);
    return;
  }
  // Set before the queue is emptied: a hand-over queued after the removal is then stopped by the
  // check in Run.
  g_closed.store(true, std::memory_order_release);
  platform::MessageQueue* queue = platform::CurrentQueue();
  if (!queue) return;
  const platform::WindowHandle main_window = GetMainWindowHandle();
  const uint32_t message = GetUIRunableMessageId();
  const size_t removed = queue->RemoveIf([&](const platform::Message& m) {
    if (m.code != platform::kWindowMessageCode) return false;
    const auto* wm = m.payload.Get<platform::WindowMessage>();
    return wm && wm->window == main_window && wm->code == message;
  });
  LOG(INFO) << "CUIRunableObject::Close hand-overs closed, " << removed << " not started were dropped";
}

bool CUIRunableObject::IsClosed() { return g_closed.load(std::memory_order_acquire); }
