/*
 * Keeps the three values as atomics that are 0 until set and then stay fixed, so readers need no
 * lock. RecordMainWindow fills window and thread id together, then has EnsureUIRunableMessageId
 * register the message number.
 */
#include "facade/ui_thread_values.h"

#include <atomic>
#include <mutex>

#include "platform/uithread/register_message.h"

namespace {
std::atomic<uint32_t> g_message_id{0};
std::atomic<platform::ThreadId> g_ui_thread{0};
std::atomic<platform::WindowHandle> g_main_window{0};
std::mutex g_record_mu;  // makes the two-value record one step for writers
}  // namespace

uint32_t GetUIRunableMessageId() { return g_message_id.load(std::memory_order_acquire); }
platform::ThreadId GetUIThreadId() { return g_ui_thread.load(std::memory_order_acquire); }
platform::WindowHandle GetMainWindowHandle() { return g_main_window.load(std::memory_order_acquire); }

uint32_t EnsureUIRunableMessageId() {
  uint32_t id = g_message_id.load(std::memory_order_acquire);
  if (id != 0) return id;
  // Every registration of one name gives one number, so a race stores the same value.
  id = platform::RegisterMessage(kUIRunableObjectMessageName);
  uint32_t expected = 0;
  // A thread that loses the race leaves the stored number alone, and the reload returns that one.
  g_message_id.compare_exchange_strong(expected, id, std::memory_order_acq_rel);
  return g_message_id.load(std::memory_order_acquire);
}

bool RecordMainWindow(platform::WindowHandle main_window) {
  const platform::ThreadId owner =
      main_window ? platform::CurrentWindowSystem().OwnerThread(main_window) : 0;
  if (owner == 0) return false;
  {
    std::lock_guard<std::mutex> lock(g_record_mu);
    // Checked under the lock, so of two threads recording at once one gets false.
    if (g_main_window.load(std::memory_order_acquire) != 0) return false;
    // Stored before the thread id: whoever reads a non-zero id then finds the window set too.
    g_main_window.store(main_window, std::memory_order_release);
    g_ui_thread.store(owner, std::memory_order_release);
  }
  EnsureUIRunableMessageId();
  return true;
}
