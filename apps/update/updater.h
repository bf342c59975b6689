// The updater: applies the update that update.ini in the installation folder
// describes (METHOD "UPDATE", "PATCH" or "SETUP"). The starter runs it with
// "--update" and waits for its exit code.
#pragma once

#include <string>
#include <vector>

#include "install_swap.h"

// Exit code after a setup package was started; the starter then starts nothing.
constexpr int kSetupStartedExitCode = 100;
// Exit code without "--update" (a start by hand): nothing was done.
constexpr int kNotAskedExitCode = 2;

struct UpdaterOptions {
  std::string install_root;                 // the folder of the updater, no trailing '/'
  SwapMethod swap_method = SwapMethod::kExchange;
  int end_clients_wait_ms = 5000;           // per stage: after SIGTERM, after SIGKILL
  // With "--update", lines also go to the log ring in <install_root>/log, so
  // that an update that keeps failing can be read up afterwards.
  bool log_to_installation = false;
};

// Runs the whole updater; `args` are the program's arguments (argv[1..]).
// Returns the exit code: kSetupStartedExitCode, kNotAskedExitCode or 0. Blocks (the
// confirmation waits for the user).
int RunUpdater(const std::vector<std::string>& args, const UpdaterOptions& options);
