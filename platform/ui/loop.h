#pragma once
// The toolkit's loops on the UI thread. Each serves the thread's one queue
// (window messages, sends and hand-overs from workers, posted messages), the
// thread's timers and the paint managers' asynchronous notifications.
#include <cstdint>
#include <functional>

namespace platform::ui {

// Serves until a quit is taken (PostQuit, or PostQuitToThread from another
// thread); its exit code.
int Run();
// Ends the calling thread's Run with `code`.
void PostQuit(int code = 0);

enum class ModalEnd { kDone, kQuit, kTimeout, kClosed };
// A nested loop until done() holds (checked after every message, timer and
// notification; a condition another thread makes true needs a wake of this
// thread, see WakeThread) or timeout_ms passes (negative: no limit). A quit
// taken here ends it and is posted again for the outer loop.
ModalEnd RunModal(const std::function<bool()>& done, int timeout_ms = -1);

// Runs until nothing is left to do now: no message waits, no asynchronous
// notification, no timer due. With the real clock a timer due before the
// limit is waited for, and one repeating within the limit keeps it busy to
// the end. False when limit_ms passed first.
bool Settle(int limit_ms = 2000);

// Serves what waits now once, without blocking; true when anything ran.
bool RunPending();

// A backend whose events come through a loop of its own (GTK's) installs a
// pump on its UI thread; the loops above then wait and serve through it. The
// pump's loop serves the toolkit through ServeUiThread from a source on the
// queue's wake descriptor, so a nested loop of that toolkit (a dialog, a
// menu) serves hand-overs too.
class LoopPump {
 public:
  virtual ~LoopPump() = default;
  // Waits up to timeout_ms (negative: no limit, 0: not at all) for an event
  // of the pump's loop or of the UI thread and serves what came; true when
  // anything ran.
  virtual bool Iterate(int timeout_ms) = 0;
};
// For the calling thread (null removes it).
void InstallLoopPump(LoopPump* pump);

// What a pump's source calls: the queue (sent messages first, then posts),
// then asynchronous notifications and due timers; true when anything ran. A
// quit taken here is kept for the loop that runs (Run ends with its code).
bool ServeUiThread();
// Milliseconds until the toolkit has work: 0 when a message or notification
// waits or a timer is due, the next timer's delay, or -1 for nothing.
int64_t UiThreadReadyIn();
// The calling thread's queue wake descriptor (readable while messages may wait).
int UiThreadWakeFd();

}  // namespace platform::ui
