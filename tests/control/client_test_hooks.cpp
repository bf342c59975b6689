// Built only into the tests' client library: ORV_TEST_QUIT_STEP_BLOCK=STEP:MS
// makes the quit procedure hang for MS milliseconds before step STEP, so the
// tests can watch the forced exit; ORV_TEST_FACADE_INIT_FAILS makes the
// facade's start fail, so they can watch start-up undo itself; with the value
// "again" only the starts after the first fail (the re-initialisation after
// a logout).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "control/ov_ui_main.h"

namespace {

struct InstallHooks {
  InstallHooks() {
    if (const char* fails = std::getenv("ORV_TEST_FACADE_INIT_FAILS")) {
      const bool again = std::string(fails) == "again";
      orv::winclient::ui::ctrl::COvUIMain::SetFacadeInitHook([again](int start) {
        return again && start == 1 ? 0 : -1;
      });
    }
    const char* value = std::getenv("ORV_TEST_QUIT_STEP_BLOCK");
    if (!value) return;
    const std::string text = value;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    const int step = std::atoi(text.substr(0, colon).c_str());
    const int ms = std::atoi(text.substr(colon + 1).c_str());
    orv::winclient::ui::ctrl::COvUIMain::SetQuitStepHook([step, ms](int at) {
      if (at == step) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
  }
};

const InstallHooks g_install;

}  // namespace
