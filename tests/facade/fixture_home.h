// A fresh folder for a client of the facade against the fixtures:
// <root>/run, the 0700 runtime folder (the account mutexes live there), made
// XDG_RUNTIME_DIR; and <root>/home, whose common database holds the given
// settings. Local time is the machine's unless TZ says otherwise. The caller
// removes the root.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "store/database_util.h"

namespace facade_test {

// The root, or an empty text when it or a setting could not be made.
inline std::string MakeFixtureHome(const std::string& prefix,
                                   const std::vector<std::pair<std::string, std::string>>& settings) {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  std::string root = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(root.data()) == nullptr) return std::string();
  ::mkdir((root + "/run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  std::error_code ec;
  std::filesystem::create_directories(root + "/home", ec);
  util::DatabaseUtil store;
  store.SetBaseFolder(root + "/home");
  if (!store.OpenCommonDatabase()) return std::string();
  for (const auto& setting : settings)
    if (!store.InsertConfiguration(setting.first, setting.second)) return std::string();
  return root;
}

}  // namespace facade_test
