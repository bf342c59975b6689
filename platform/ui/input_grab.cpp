/*
 * Hands grab requests to the installed host, loaded once per call; no host or window 0 gives
 * false.
 */
#include "platform/ui/input_grab.h"

#include <atomic>

namespace platform::ui {
namespace {
std::atomic<InputGrabHost*> g_host{nullptr};
}  // namespace

void InstallInputGrabHost(InputGrabHost* host) { g_host = host; }

bool SetInputGrab(WindowHandle window, bool grab) {
  InputGrabHost* host = g_host;
  return host && window && host->Grab(window, grab);
}

}  // namespace platform::ui
