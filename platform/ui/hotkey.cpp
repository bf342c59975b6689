/*
 * Keeps one table of hot keys for the process behind a mutex. Registering checks the table, asks
 * the host for a grab and then records the pair; a press looks the pair up and posts to its
 * window. Grab and Ungrab run with the mutex held, so a host must not call back into these
 * functions from them.
 */
#include "platform/ui/hotkey.h"

#include <mutex>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/service_log.h"

namespace platform::ui {
namespace {

struct HotKey {
  WindowHandle window;
  int id;
  uint32_t modifiers, vk;
};

struct State {
  std::mutex mu;
  std::vector<HotKey> keys;  // guarded by mu
  HotKeyHost* host = nullptr;  // guarded by mu
};

State& TheState() {
  static State* s = new State;
  return *s;
}

constexpr uint32_t kModMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

}  // namespace

bool RegisterHotKey(WindowHandle window, int id, uint32_t modifiers, uint32_t vk) {
  modifiers &= kModMask;
  if (vk == 0 || vk > 0xFF || window == 0 || CurrentWindowSystem().OwnerThread(window) == 0) return false;
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  for (const auto& k : s.keys)
    if (k.modifiers == modifiers && k.vk == vk && !(k.window == window && k.id == id)) return false;
  // The new pair is grabbed before the old one is released, so a refused grab leaves the earlier
  // registration as it was.
  if (s.host && !s.host->Grab(modifiers, vk)) return false;
  for (auto& k : s.keys)
    if (k.window == window && k.id == id) {
      if (s.host && (k.modifiers != modifiers || k.vk != vk)) s.host->Ungrab(k.modifiers, k.vk);
      k.modifiers = modifiers;
      k.vk = vk;
      return true;
    }
  s.keys.push_back(HotKey{window, id, modifiers, vk});
  return true;
}

bool UnregisterHotKey(WindowHandle window, int id) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
    if (it->window == window && it->id == id) {
      if (s.host) s.host->Ungrab(it->modifiers, it->vk);
      s.keys.erase(it);
      return true;
    }
  return false;
}

bool DeliverHotKey(uint32_t modifiers, uint32_t vk) {
  modifiers &= kModMask;
  HotKey found{0, 0, 0, 0};
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mu);
    // Registration keeps pairs unique, so at most one entry matches.
    for (const auto& k : s.keys)
      if (k.modifiers == modifiers && k.vk == vk) found = k;
  }
  Json::Value e;
  e["modifiers"] = modifiers;
  e["key"] = vk;
  e["window"] = static_cast<Json::UInt64>(found.window);
  // Posted after the lock is released. Window 0 marks no match, since registration refuses it.
  // Modifiers 0x3 with key 0x41 give an lParam of 0x00410003.
  const bool posted = found.window != 0 &&
                      PostWindowMessage(found.window, WM_HOTKEY, static_cast<uint64_t>(found.id),
                                        MakeLParam(static_cast<int>(modifiers), static_cast<int>(vk)));
  RecordServiceUse("hotkey", posted ? "pressed" : "unclaimed", e);
  return posted;
}

void InstallHotKeyHost(HotKeyHost* host) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  // Only swaps the pointer: pairs already in the table are not grabbed on the new host, so install
  // it before registering.
  s.host = host;
}

}  // namespace platform::ui
