// The portable starter: runs a pending update through the updater, then
// starts the launcher from App with the client's command line, built from
// portable.ini in the installation folder.
#pragma once

#include <string>
#include <vector>

// What portable.ini (section "Portable") says; absent keys read empty.
struct PortableSettings {
  std::string main;       // "MAIN"
  std::string multiple;   // "ALLOW_MUTIPLE_INSTANCES"
  std::string user_dir;   // "USER_DIR"
  std::string temp_dir;   // "TEMP_DIR"
};

// The launcher's arguments: "--portable", then userdir="<dir>" and
// tempdir="<dir>" when set (not empty, not "DEFAULT"), one element each.
// A folder holding a double quote cannot be carried and is left out (logged).
// " --singleton" is added by the caller.
std::vector<std::string> BuildClientArguments(const PortableSettings& settings);

// Runs the starter for the installation in `install_root` (no trailing '/').
// Returns the exit code: 1 when the launcher is missing or cannot be started,
// else 0 (also when an update runs or a setup package took over). Blocks
// while the updater runs.
int RunPortableStarter(const std::string& install_root);
