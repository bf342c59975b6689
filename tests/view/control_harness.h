// A paint manager of its own for the custom controls: the control under test
// is the root of a client area of the given size, on the virtual clock, and
// every notification is recorded (type and sender's id, as senders may go).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/paint_manager.h"
#include "platform/ui/timers.h"

namespace orv::testing {

struct ControlHarness : ::testing::Test {
  struct Seen {
    std::string type;
    uint64_t sender;
  };
  platform::ui::PaintManager pm;
  std::vector<Seen> seen;

  void SetUp() override {
    platform::ui::UseVirtualClock(true);
    pm.AddNotifier([this](platform::ui::Notify& n) { seen.push_back({n.type, n.sender ? n.sender->Id() : 0}); });
  }
  void TearDown() override {
    pm.AttachRoot(nullptr);
    platform::ui::UseVirtualClock(false);
  }
  template <typename T>
  T* Attach(T* root, int width = 300, int height = 300) {
    pm.AttachRoot(root);
    pm.SetClientSize(platform::ui::Size{width, height});
    pm.UpdateLayoutIfNeeded();
    pm.DeliverAsyncNotifications();
    seen.clear();  // "windowinit" is no concern of the controls
    return root;
  }
  // The notification types seen, in order (asynchronous ones delivered first).
  std::vector<std::string> Types() {
    pm.DeliverAsyncNotifications();
    std::vector<std::string> t;
    for (const Seen& s : seen) t.push_back(s.type);
    return t;
  }
  int Count(const std::string& type, const platform::ui::Control* sender = nullptr) {
    int n = 0;
    for (const Seen& s : seen)
      if (s.type == type && (!sender || s.sender == sender->Id())) ++n;
    return n;
  }
  // Moves the clock one tick of `ms` at a time, `ticks` times.
  static void Tick(int ticks, uint64_t ms = 10) {
    for (int i = 0; i < ticks; ++i) platform::ui::AdvanceClock(ms);
  }
};

}  // namespace orv::testing
