// Waiting for a child process that a test started, with a time limit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace testing_support {

// Milliseconds of the steady clock.
int64_t SteadyNowMs();

// Waits up to timeout_ms for the child `*pid` to end, calling `meanwhile`
// (when given) between the looks. True with its exit code (128 + the signal
// when a signal ended it) and `*pid` set to -1.
bool WaitChildExit(pid_t* pid, int timeout_ms, int* code, const std::function<void()>& meanwhile = {});

}  // namespace testing_support
