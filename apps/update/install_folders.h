// The folders and files of one installation, as the starter and the updater
// use them: <root>/App (installed client), <root>/Update (a new version or a
// patch), <root>/Backup (the version replaced by the last swap), update.ini.
#pragma once

#include <string>

struct InstallFolders {
  explicit InstallFolders(const std::string& root_folder)
      : root(root_folder),
        app(root_folder + "/App"),
        update(root_folder + "/Update"),
        backup(root_folder + "/Backup"),
        ini(root_folder + "/update.ini") {}

  std::string root;  // no trailing '/'
  std::string app;
  std::string update;
  std::string backup;
  std::string ini;
};

// Written into Update just before it is swapped with App; found in App it
// means the swap happened and only the clean-up is left.
constexpr const char kSwapMarker[] = ".update-swapped";

// The launcher inside App and Update.
constexpr const char kLauncherName[] = "orvane";
