// Starting other programs with an argument vector. No shell is ever involved:
// every element reaches the program as one argument, whatever it contains.
// The child inherits the environment and the standard streams, nothing else:
// the client opens its descriptors close-on-exec, and the child's copies of
// any others (a library's) are closed before the program starts.
#pragma once

#include <string>
#include <vector>

namespace platform {

constexpr int kWaitTimedOut = 1;

// Finds a program: a name with "/" is taken as it is, another is looked up in
// $PATH. Returns its path when it is an executable file, else empty.
std::string FindProgram(const std::string& name);

// Starts argv[0] (see FindProgram) with `argv`. Returns the child's pid, or
// -errno (-ENOENT when the program is not found, -EINVAL for an empty argv).
// The caller reaps the child with WaitProcess.
[[nodiscard]] int SpawnProcess(const std::vector<std::string>& argv);

// Like SpawnProcess, for programs that outlive the request (a browser): the
// program is started by a short-lived intermediate, so it is not our child and
// needs no reaping. Returns its pid or -errno; an exec failure is reported.
[[nodiscard]] int SpawnDetached(const std::vector<std::string>& argv);

// Runs `argv` with standard input from /dev/null and collects its standard
// output (at most 64 KiB are kept) until it ends, waiting up to `timeout_ms`;
// a program that takes longer is killed. Returns 0 with the waitpid status in
// *status, kWaitTimedOut, or -errno when it could not be started.
[[nodiscard]] int RunProgramOutput(const std::vector<std::string>& argv, int timeout_ms, std::string* output,
                                   int* status);

// Waits up to `timeout_ms` (negative: no limit) for child `pid` to end.
// Returns 0 and the waitpid status in *status, kWaitTimedOut, or -errno.
[[nodiscard]] int WaitProcess(int pid, int timeout_ms, int* status);

}  // namespace platform
