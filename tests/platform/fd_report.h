// Runs the descriptor-listing child (fd_report.cpp) through the shell layer
// and returns what it found open above descriptor 2: "end\n" alone when only
// the standard streams reached it.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/spawn.h"

inline std::string ChildDescriptors(const std::string& out_file, bool detached) {
  const std::vector<std::string> argv = {ORV_FD_REPORT_BIN, out_file};
  const int pid = detached ? platform::SpawnDetached(argv) : platform::SpawnProcess(argv);
  if (pid <= 0) return "spawn failed";
  int status = 0;
  if (!detached && platform::WaitProcess(pid, 20000, &status) != 0) return "child did not end";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(out_file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out_file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
