// A fresh folder for one benchmark run, under $TMPDIR or /tmp.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

// The new folder's path, or an empty text when it cannot be made.
inline std::string MakeBenchDir(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr) return std::string();
  return dir;
}
