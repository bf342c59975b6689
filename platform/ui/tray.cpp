/*
 * Holds the process's list of tray icons and passes each accepted change on to the installed host,
 * if there is one, and to the service log. A change takes order_mu for its whole length and mu
 * only around the list, in that sequence; TrayIcons and DeliverTrayMouse take mu alone. The host
 * is called after mu is released, so it may read the list. Mouse events travel the other way:
 * DeliverTrayMouse looks the icon up and posts its callback message to the owner window.
 */
#include "platform/ui/tray.h"

#include <mutex>

#include "platform/codepage/utf8.h"
#include "platform/ui/messages.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"
#include "platform/uithread/register_message.h"

namespace platform::ui {
namespace {

struct State {
  // Held from a change to the host's hearing of it, so a host hears the
  // changes of several threads in the order the list took them.
  std::mutex order_mu;
  std::mutex mu;
  std::vector<TrayIcon> icons;  // guarded by mu
  TrayHost* host = nullptr;     // guarded by mu
};

// Allocated once and never freed, so threads still using the tray during process exit find live
// mutexes.
State& TheState() {
  static State* s = new State;
  return *s;
}

Json::Value IconJson(const TrayIcon& icon) {
  Json::Value e;
  e["owner"] = static_cast<Json::UInt64>(icon.owner);
  e["id"] = icon.id;
  e["message"] = icon.callback_message;
  e["icon"] = icon.icon_file.empty() ? Json::Value(icon.icon_number) : Json::Value(icon.icon_file);
  e["tooltip"] = WideToUtf8(icon.tooltip);
  return e;
}

// A tooltip of 130 characters keeps its first 127; shorter ones pass unchanged. The list, the host
// and the log then all see the same cut text.
TrayIcon Cut(TrayIcon icon) {
  if (icon.tooltip.size() > kTrayTipMax) icon.tooltip.resize(kTrayTipMax);
  return icon;
}

// Adds (add) or changes (!add) under the lock; the host is told afterwards.
bool Change(const TrayIcon& given, bool add) {
  const TrayIcon icon = Cut(given);
  State& s = TheState();
  std::lock_guard<std::mutex> order(s.order_mu);
  TrayHost* host;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // Points into the vector, so it is good only under mu and until push_back moves the elements.
    TrayIcon* found = nullptr;
    for (auto& i : s.icons)
      if (i.owner == icon.owner && i.id == icon.id) found = &i;
    if (add) {
      // Owner thread 0 marks a handle that names no window.
      if (found || CurrentWindowSystem().OwnerThread(icon.owner) == 0) return false;
      s.icons.push_back(icon);
    } else {
      if (!found) return false;
      *found = icon;
    }
    host = s.host;
  }
  if (host) host->Show(icon);
  RecordServiceUse("tray", add ? "add" : "modify", IconJson(icon));
  return true;
}

}  // namespace

bool TrayAdd(const TrayIcon& icon) { return Change(icon, true); }
bool TrayModify(const TrayIcon& icon) { return Change(icon, false); }

bool TrayDelete(WindowHandle owner, uint32_t id) {
  State& s = TheState();
  std::lock_guard<std::mutex> order(s.order_mu);
  TrayHost* host;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = std::find_if(s.icons.begin(), s.icons.end(),
                           [&](const TrayIcon& i) { return i.owner == owner && i.id == id; });
    if (it == s.icons.end()) return false;
    s.icons.erase(it);
    host = s.host;
  }
  if (host) host->Hide(owner, id);
  Json::Value e;
  e["owner"] = static_cast<Json::UInt64>(owner);
  e["id"] = id;
  RecordServiceUse("tray", "delete", e);
  return true;
}

std::vector<TrayIcon> TrayIcons() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.icons;
}

bool DeliverTrayMouse(WindowHandle owner, uint32_t id, uint32_t mouse_message, Point point) {
  // A copy, so the post and the log entry below run without the lock, even if the icon is deleted
  // meanwhile.
  TrayIcon icon;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = std::find_if(s.icons.begin(), s.icons.end(), [&](const TrayIcon& i) {
      // Owner 0 with id 0 matches whatever icon comes first, the one added earliest among those
      // present.
      return (owner == 0 && id == 0) || (i.owner == owner && i.id == id);
    });
    if (it == s.icons.end()) return false;
    icon = *it;
  }
  Json::Value e = IconJson(icon);
  e["mouse"] = mouse_message;
  e["x"] = point.x;
  e["y"] = point.y;
  const bool posted = PostWindowMessage(icon.owner, icon.callback_message, icon.id, mouse_message,
                                        Payload(std::make_unique<MessagePoint>(MessagePoint{point})));
  RecordServiceUse("tray", posted ? "mouse" : "mouse lost", e);
  return posted;
}

uint32_t TaskbarCreatedMessage() {
  static const uint32_t message = RegisterMessage(L"TaskbarCreated");
  return message;
}

void TrayHostAppeared() {
  const uint32_t message = TaskbarCreatedMessage();
  Json::Value windows(Json::arrayValue);
  // Only windows that took the message are listed in the log entry.
  for (WindowHandle w : TopLevelWindowHandles())
    if (PostWindowMessage(w, message, 0, 0)) windows.append(static_cast<Json::UInt64>(w));
  Json::Value e;
  e["windows"] = windows;
  RecordServiceUse("tray", "host appeared", e);
}

void InstallTrayHost(TrayHost* host) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.host = host;
}

}  // namespace platform::ui
