/*
 * Holds the process-wide shadow surface as an atomic, non-owning pointer, null until one is
 * installed.
 */
#include "platform/ui/shadow_surface.h"

#include <atomic>

namespace platform::ui {
namespace {
std::atomic<ShadowSurface*> g_surface{nullptr};
}  // namespace

void InstallShadowSurface(ShadowSurface* surface) { g_surface.store(surface); }
ShadowSurface* CurrentShadowSurface() { return g_surface.load(); }

}  // namespace platform::ui
