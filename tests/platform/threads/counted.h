// A payload that counts how many of its kind are alive, to check ownership.
#pragma once

#include <atomic>

struct Counted {
  static std::atomic<int>& Alive() {
    static std::atomic<int> n{0};
    return n;
  }
  explicit Counted(int v = 0) : value(v) { ++Alive(); }
  ~Counted() { --Alive(); }
  int value;
};
