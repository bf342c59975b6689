// Ending the clients of one installation before a setup package runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Processes of the calling user whose executable is one of `programs`
// (compared as resolved paths), except this process and `spared`.
std::vector<pid_t> FindProgramProcesses(const std::vector<std::string>& programs, pid_t spared);

// Ends those processes: SIGTERM, then after `wait_ms` SIGKILL to those left,
// then up to `wait_ms` more. Each process is held by a pidfd from the moment
// it is recognised, so a reused process id is never signalled. True when all
// of them have ended. Blocks.
[[nodiscard]] bool EndProgramProcesses(const std::vector<std::string>& programs, pid_t spared,
                                       int wait_ms);
