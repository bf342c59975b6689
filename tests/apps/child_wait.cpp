/*
 * Polls a child with a non-blocking waitpid about every 10 ms until it ends or a steady-clock
 * deadline passes.
 */
#include "child_wait.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace testing_support {

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool WaitChildExit(pid_t* pid, int timeout_ms, int* code, const std::function<void()>& meanwhile) {
  if (*pid <= 0) return false;
  const int64_t until = SteadyNowMs() + timeout_ms;
  for (;;) {
    if (meanwhile) meanwhile();
    int status = 0;
    // A match also reaps the child, after which its number may be reused, hence the -1.
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // Tested after the look, so a limit of 0 still looks once.
    if (SteadyNowMs() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testing_support
