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

}  // namespace platform::ui
