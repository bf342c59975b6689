// orvane-cli --facade: the client over COvAPI with a headless UI thread.
//
// The main thread is the UI thread (a dispatcher and the headless main
// window) and only runs its loop. A driver thread reads the commands
// (standard input, or the script, in order); a command's id is its number in
// reading order from 1, and every line it prints carries "id":N. `help`,
// `config`, `status`, `jobs`, `init` and `shutdown` run in turn (`init` and
// `shutdown` on the UI thread, as start-up and quit do); every other command
// runs on a worker of its own and the next line is read at once. `quit`
// acts at once: COvAPI::Shutdown (its cancel ends blocked calls), the workers
// joined within FACADE_SHUTDOWN_WAIT_MS, its result. The end of the input
// waits as long for running commands, then quits. SIGINT, SIGTERM and SIGHUP
// quit the same way with exit status 128 + the signal.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cli_command.h"

namespace cli {

// What a facade command's job may use.
struct FacadeContext {
  int id = 0;                          // the command's number
  std::string home;                    // --home
  const std::atomic<bool>* stopping;   // set once the program is ending
  // The running jobs as printed by `jobs`.
  std::function<Json::Value()> running_jobs;
};

using FacadeJob = std::function<Outcome(FacadeContext&)>;

struct FacadePrepared {
  FacadeJob job;      // set: the command runs
  std::string error;  // without a job: printed as "error" (the usage follows for kUsage)
  int code = kUsage;
  bool quit = false;
};

struct FacadeCommandSpec {
  const char* verb;     // one word, or two ("config get")
  const char* usage;
  const char* summary;
  bool in_turn;         // runs before the next line is read
  FacadePrepared (*prepare)(const Request& request);
};

// The facade mode's commands, in the order `help` lists them.
const std::vector<FacadeCommandSpec>& FacadeCommandTable();

// Runs the facade mode on the calling thread (which becomes the UI thread)
// until the program ends; the exit status.
int RunFacadeMode(const std::string& home, int input_fd, int signal_fd);

// Prints {"event":"result","id":N,"command":..,"code":..} plus `fields`, and
// keeps it for `wait job N`.
void PrintFacadeResult(int id, const std::string& command, const Outcome& outcome);
// The same line, not kept for `wait job` (a command's further results).
void PrintFacadeResultOnly(int id, const std::string& command, const Outcome& outcome);

// A prepared command that is refused for `why` (kUsage), or that runs `job`.
inline FacadePrepared FacadeRefuse(std::string why) {
  FacadePrepared p;
  p.error = std::move(why);
  return p;
}
inline FacadePrepared FacadeRun(FacadeJob job) {
  FacadePrepared p;
  p.job = std::move(job);
  return p;
}
// {"event":"call","id":N,"name":NAME} plus `fields`.
void PrintFacadeCall(int id, const char* name, const Json::Value& fields = Json::Value());

// "@UID" is (UID, type 1), a number is (SID, type 2), "T_ID" is (ID, T);
// false for anything else.
bool ParseSessionRef(const std::string& text, int64_t* id, int* type);

}  // namespace cli
