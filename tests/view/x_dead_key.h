// A dead key (dead acute) on a spare key code of a test X server, pressed
// through XTest: what an input method composes with the next letter. The
// key code is given back on destruction.
#pragma once

#include <string>

namespace orv::testing {

class XDeadKey {
 public:
  explicit XDeadKey(const std::string& display);
  ~XDeadKey();
  XDeadKey(const XDeadKey&) = delete;
  XDeadKey& operator=(const XDeadKey&) = delete;

  bool ok() const { return code_ != 0; }
  void Press();

 private:
  void* display_ = nullptr;  // Display*
  int code_ = 0;
};

}  // namespace orv::testing
