/*
 * Carries window messages as the payload of ordinary thread messages. Sending and posting ask the
 * current window system for the owner thread, wrap the message and hand it to that thread's queue;
 * there DispatchMessage leads to the dispatcher or straight to ServeWindowMessage, which runs the
 * procedure through DeliverCaught and replies with its result. A send from the owner thread itself
 * skips the queue. The installed system and the shadow factory are shared by the whole process.
 */
#include "platform/uithread/window.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/threads/thread_send.h"
#include "platform/uithread/dispatcher.h"
#include "platform/uithread/headless_windows.h"
#include "platform/uithread/last_input.h"

namespace platform {
namespace {

std::atomic<WindowSystem*> g_installed{nullptr};

std::mutex g_shadow_mu;
std::shared_ptr<const ShadowFactory> g_shadow_factory;  // guarded by g_shadow_mu

// The serve function of a window send: what is sent to the waiting caller
// meanwhile is served as its own loop would serve it.
const std::function<void(Message&)>& ServeWhileSending() {
  // Never freed, so the returned reference stays valid through process exit.
  static const auto* serve = new std::function<void(Message&)>(&DispatchMessage);
  return *serve;
}

// Runs the procedure; an exception from it counts as not served.
bool DeliverCaught(WindowMessage& message, int64_t* result) {
  try {
    return CurrentWindowSystem().Deliver(message, result);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window procedure ended by exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "window procedure ended by an unknown exception\n");
  }
  return false;
}

std::unique_ptr<WindowMessage> MakeWindowMessage(WindowHandle window, uint32_t code, uint64_t wparam,
                                                 int64_t lparam, Payload payload) {
  auto message = std::make_unique<WindowMessage>();
  message->window = window;
  message->code = code;
  message->wparam = wparam;
  message->lparam = lparam;
  message->payload = std::move(payload);
  return message;
}

}  // namespace

bool detail::ServeWindowMessage(Message& message) {
  if (message.code != kWindowMessageCode) return false;
  // When wm is null nothing runs, yet the result is still true, as the code alone decides.
  WindowMessage* wm = message.payload.Get<WindowMessage>();
  // Keyboard (0x0100-0x0109) and mouse (0x0200-0x020E) messages are the
  // user's input: the idle reckoning starts again.
  if (wm && ((wm->code >= 0x0100 && wm->code <= 0x0109) || (wm->code >= 0x0200 && wm->code <= 0x020E)))
    NoteUserInput();
  int64_t result = 0;
  if (wm && DeliverCaught(*wm, &result)) ReplyToMessage(message, result);
  return true;  // otherwise freed (a sent one released unanswered) with `message`
}

WindowHandle NewWindowHandle() {
  static std::atomic<WindowHandle> next{1};
  // Relaxed is enough, as only uniqueness matters; starting at 1 keeps 0 free for no window.
  return next.fetch_add(1, std::memory_order_relaxed);
}

void InstallWindowSystem(WindowSystem* system) { g_installed.store(system, std::memory_order_release); }

WindowSystem& CurrentWindowSystem() {
  // Pairs with the release in InstallWindowSystem: a thread that sees the pointer also sees the
  // finished object.
  WindowSystem* system = g_installed.load(std::memory_order_acquire);
  return system ? *system : DefaultHeadlessWindows();
}

void SetShadowFactory(ShadowFactory factory) {
  // An empty factory becomes null, which NewWindowShadow takes as none installed. After the swap
  // fresh holds the old factory and, declared before the lock, frees it once unlocked.
  auto fresh = factory ? std::make_shared<const ShadowFactory>(std::move(factory)) : nullptr;
  std::lock_guard<std::mutex> lock(g_shadow_mu);
  g_shadow_factory.swap(fresh);
}

WindowShadow* NewWindowShadow() {
  std::shared_ptr<const ShadowFactory> factory;
  {
    std::lock_guard<std::mutex> lock(g_shadow_mu);
    // The copy keeps the factory alive and lets it run unlocked, even if another is set meanwhile.
    factory = g_shadow_factory;
  }
  return factory ? (*factory)() : CurrentWindowSystem().NewShadow();
}

int64_t SendWindowMessage(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                          Payload payload) {
  int64_t result = 0;
  (void)SendWindowMessageTimeout(window, code, wparam, lparam, -1, &result, std::move(payload));
  // Still 0 after a failure, so callers cannot tell that from an answer of 0;
  // SendWindowMessageTimeout can.
  return result;
}

bool SendWindowMessageTimeout(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                              int timeout_ms, int64_t* result, Payload payload) {
  int64_t answer = 0;
  // Cleared first, so each failing return below leaves 0.
  if (result) *result = 0;
  const ThreadId owner = window ? CurrentWindowSystem().OwnerThread(window) : 0;
  if (owner == 0) return false;
  auto message = MakeWindowMessage(window, code, wparam, lparam, std::move(payload));
  bool ok = false;
  if (owner == CurrentThreadId()) {
    // Called directly, ahead of whatever is queued. timeout_ms plays no part, and the message does
    // not pass the input check in ServeWindowMessage.
    ok = DeliverCaught(*message, &answer);
  } else {
    ok = SendThreadMessage(owner, Message(kWindowMessageCode, std::move(message)), timeout_ms, &answer,
                           ServeWhileSending()) == kSendOk;
  }
  if (ok && result) *result = answer;
  return ok;
}

bool PostWindowMessage(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                       Payload payload) {
  const ThreadId owner = window ? CurrentWindowSystem().OwnerThread(window) : 0;
  if (owner == 0) return false;
  return PostThreadMessage(owner, Message(kWindowMessageCode,
                                          MakeWindowMessage(window, code, wparam, lparam, std::move(payload))));
}

void DispatchMessage(Message& message) {
  if (Dispatcher* dispatcher = Dispatcher::Current()) {
    dispatcher->Dispatch(message);
    return;
  }
  (void)detail::ServeWindowMessage(message);  // anything else: nobody serves it, dropped
}

}  // namespace platform
