/*
 * Holds the process's one current backend in an atomic pointer and decides which it is.
 * CurrentBackend returns it and, if none is set, has the environment's choice made first, which
 * either stores a backend or ends the process. The GTK maker must therefore be registered before
 * the first such use. Nothing here deletes a backend.
 */
#include "platform/ui/backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/headless/headless_backend.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

std::atomic<Backend*> g_backend{nullptr};
std::mutex g_mu;
BackendFactory g_gtk_factory;  // guarded by g_mu

}  // namespace

BackendChoice ParseBackendChoice(const char* value) {
  // A null pointer is tested before it is read. Names must match exactly, so "GTK" is kInvalid.
  if (!value || !*value || std::strcmp(value, "gtk") == 0) return BackendChoice::kGtk;
  if (std::strcmp(value, "headless") == 0) return BackendChoice::kHeadless;
  return BackendChoice::kInvalid;
}

void RegisterGtkBackend(BackendFactory factory) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_gtk_factory = std::move(factory);
}

bool SelectBackend(BackendChoice choice, std::string* error) {
  std::string why;
  Backend* made = nullptr;
  switch (choice) {
    case BackendChoice::kHeadless:
      made = &DefaultHeadlessBackend();
      break;
    case BackendChoice::kGtk: {
      BackendFactory factory;
      {
        std::lock_guard<std::mutex> lock(g_mu);
        // Copied under the lock and called after it is released, so a slow factory, or one that
        // registers again, does not block on g_mu.
        factory = g_gtk_factory;
      }
      if (!factory) why = "the GTK backend is not part of this program";
      else if (!(made = factory(&why)) && why.empty()) why = "the GTK backend cannot start";
      break;
    }
    case BackendChoice::kInvalid:
      why = "ORV_UI_BACKEND must be \"gtk\" or \"headless\"";
      break;
  }
  if (!made) {
    if (error) *error = why;
    return false;
  }
  g_backend.store(made, std::memory_order_release);
  return true;
}

void SelectBackendFromEnvironmentOrExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A backend selected or installed earlier wins, and the variable is then not read.
    if (g_backend.load(std::memory_order_acquire)) return;
    std::string error;
    if (SelectBackend(ParseBackendChoice(std::getenv("ORV_UI_BACKEND")), &error)) return;
    Log(LogLevel::kError, "no user interface: " + error);
    std::fprintf(stderr, "orvane: cannot show windows: %s (ORV_UI_BACKEND=headless runs without them)\n",
                 error.c_str());
    std::exit(2);
  });
}

Backend& CurrentBackend() {
  Backend* b = g_backend.load(std::memory_order_acquire);
  if (!b) {
    SelectBackendFromEnvironmentOrExit();
    b = g_backend.load(std::memory_order_acquire);
  }
  return *b;
}

void InstallBackend(Backend* backend) { g_backend.store(backend, std::memory_order_release); }

}  // namespace platform::ui
