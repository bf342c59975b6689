// Windows as the UI thread's code sees them: a handle, an owner thread, a
// rectangle on the screen, and a procedure that serves the window's messages
// on its owner thread. A toolkit (or the headless stand-in) implements the
// WindowSystem seam; sending and posting to a window are built on it here and
// travel through the owner thread's one message queue, so every loop that
// serves that queue (the toolkit's, a nested one, the waiting form) serves
// window messages too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/threads/message.h"
#include "platform/threads/thread.h"

namespace platform {

// 0 means no window. Handles are never reused within a process.
using WindowHandle = uint64_t;

// A fresh handle; every window system takes its handles from here.
WindowHandle NewWindowHandle();

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// One message for one window, as its procedure receives it.
struct WindowMessage {
  WindowHandle window = 0;
  uint32_t code = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  Payload payload;  // owned; freed with the message when nobody takes it
};

// Serves a window's messages on its owner thread; the result is the answer
// of a sent message (ignored for a posted one).
using WindowProcedure = std::function<int64_t(WindowMessage& message)>;

// The thread-message code that carries a WindowMessage to the owner thread
// (above every 16-bit window message number, so it never meets one).
constexpr uint32_t kWindowMessageCode = 0x10001;

// A drop shadow around a window. Shadows are owned by the side that made them
// (recorded under their owner window and freed with it, or at shut-down),
// never by whoever asked for one.
class WindowShadow {
 public:
  virtual ~WindowShadow() = default;
  // Attaches the shadow to `owner` with the nine-grid image and its corner
  // widths. False when the image name is null (and where the toolkit cannot
  // load the image or the corners are negative).
  virtual bool Create(WindowHandle owner, const wchar_t* image, int left, int top, int right,
                      int bottom) = 0;
};

// The seam a toolkit implements. Every method may be called from any thread
// unless it says otherwise.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The thread that owns the window; 0 when there is no such window.
  virtual ThreadId OwnerThread(WindowHandle window) = 0;
  // The window's rectangle in screen coordinates; false when there is no such window.
  virtual bool GetWindowRect(WindowHandle window, Rect* rect) = 0;
  // Moves the window's top-left corner to (x, y), keeping its size and z-order,
  // without activating it; false when there is no such window.
  virtual bool MoveWindow(WindowHandle window, int x, int y) = 0;
  // The primary screen's size.
  virtual ScreenSize GetScreenSize() = 0;
  // On the owner thread: runs the window's procedure with the message and
  // stores its answer. False (procedure not run) when the window is gone.
  virtual bool Deliver(WindowMessage& message, int64_t* result) = 0;
  // A new shadow object of this system (see WindowShadow); nullptr when none can be made.
  virtual WindowShadow* NewShadow() = 0;
};

// The process's window system: the installed one, else the headless one
// (headless_windows.h). Installing nullptr goes back to the headless one. The
// installer keeps the system alive as long as windows may be used.
void InstallWindowSystem(WindowSystem* system);
WindowSystem& CurrentWindowSystem();

// Where shadows come from: a factory the views install (their shadow class
// lives above this layer), else the current window system's NewShadow.
// The factory may be called from any thread that creates a shadow.
using ShadowFactory = std::function<WindowShadow*()>;
void SetShadowFactory(ShadowFactory factory);
WindowShadow* NewWindowShadow();

// Sends a message to the window and waits, without a limit, for its answer:
// on the owner thread the procedure runs at once; from another thread the
// message goes ahead of the owner's posted messages, and the caller serves
// the messages sent to itself meanwhile. 0 when there is no window, and when
// the window is destroyed or its thread ends before the message is served.
int64_t SendWindowMessage(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                          Payload payload = Payload());

// The same with a limit: true with *result when the window's procedure
// answered within timeout_ms; false (*result 0) at once when the handle names
// no window, or when the owner did not answer in time, was destroyed or ended.
bool SendWindowMessageTimeout(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                              int timeout_ms, int64_t* result, Payload payload = Payload());

// Queues a message for the window behind its owner's posted messages. False
// (the payload freed) when there is no such window or its thread has ended;
// a window destroyed before the message is taken frees it unserved.
bool PostWindowMessage(WindowHandle window, uint32_t code, uint64_t wparam, int64_t lparam,
                       Payload payload = Payload());

// Serves one message taken from the calling thread's queue: a window message
// goes to its window's procedure (a sent one is answered with the procedure's
// result; one for a window that is gone is freed, a sent one released
// unanswered), any other to the calling thread's dispatcher's handler, or,
// without a dispatcher, is dropped (a sent one unanswered). No exception
// leaves it.
void DispatchMessage(Message& message);

namespace detail {
// Serves `message` when it is a window message (true); false for any other.
bool ServeWindowMessage(Message& message);
}  // namespace detail

}  // namespace platform
