// CUIRunableObject: hands a piece of work to the UI thread and waits until it
// has run there. On the UI thread the work runs at once; from any other thread
// the object keeps the work and sends the run-on-UI message, with the object's
// address as lparam, to the recorded main window, whose procedure runs it
// (HandleWindowMessage). Because the caller blocks, the work may capture the
// caller's locals by reference and write its results into them.
//
// One object serves one hand-over at a time: create it on the caller's stack.
// A caller must hold no lock that the UI thread might take while it waits.
#pragma once

#include <cstdint>
#include <functional>

class CUIRunableObject {
 public:
  CUIRunableObject() = default;
  virtual ~CUIRunableObject() = default;
  CUIRunableObject(const CUIRunableObject&) = delete;
  CUIRunableObject& operator=(const CUIRunableObject&) = delete;

  // Calls the stored work; the main window's procedure calls it on the UI
  // thread. After Close it runs nothing. No exception leaves it (logged).
  virtual void Run();

  // Runs the work on the UI thread and returns when it has run. 1 when it
  // ran to its end; 0 when it could not run: empty work (logged), no UI
  // thread recorded yet, the main window gone, hand-overs closed, or the work
  // threw (logged). Blocks a caller on another thread without a time limit.
  int RunOnUIThread(std::function<void()> work);

  // For the main window's procedure: true when `code` is the run-on-UI
  // message, whose object (at lparam) has then been served; the answer is 0.
  static bool HandleWindowMessage(uint32_t code, int64_t lparam);

  // Ends hand-overs for good (shut-down): later calls from other threads give
  // 0 at once, and every hand-over already queued and not yet started is
  // taken out unanswered (its caller gets 0). A hand-over that has started
  // runs to its end; other messages stay. Runs on the UI thread (called
  // elsewhere it hands itself over). Work on the UI thread itself still runs.
  static void Close();
  static bool IsClosed();

 private:
  std::function<void()> work_;
  int ran_ = 0;  // written by Run on the UI thread, read by the caller after the send
};
