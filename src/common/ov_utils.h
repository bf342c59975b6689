// COvUtils: the UI side's static helpers for text, files, paths, hashes and
// identifiers. Wide text is std::wstring; narrow paths are in the ANSI code page
// (UTF-8 here).
#pragma once

#include <cstdint>
#include <string>

class COvUtils {
 public:
  COvUtils() = delete;

  // ---- text, code pages, URL coding, hashes, identifiers, time ----

  // ---- files, folders, paths, INI, processes, shell ----
};
