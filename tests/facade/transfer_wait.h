// What the file-transfer tests share: time bounds that grow under the
// sanitizers, and a generous poll for a condition other threads make true.
#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

inline int Scaled(int ms) { return std::getenv("ORV_SANITIZED") ? ms * 10 : ms; }

// Polls `done` until it holds (true) or the bound has passed (false).
template <class F>
bool Eventually(F done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(ms));
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
