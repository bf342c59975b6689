#pragma once
// The record of every use of the toolkit's services (menus, boxes, file
// dialogs, clipboard, drops, hot keys, tray, window attention): one JSON
// object per use with at least "service" and "what". The automation dump
// lists the recent ones, and the trace writer observes each as it happens.
// Every function may be called from any thread.
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// Adds "thread" (the calling thread's id) and keeps the event; the observer,
// when one is set, sees it after the record's lock is released.
void RecordServiceUse(const std::string& service, const std::string& what, Json::Value event);

// The kept events, oldest first (the latest 512).
std::vector<Json::Value> ServiceUses();
// Only the events of one service.
std::vector<Json::Value> ServiceUses(const std::string& service);
void ClearServiceUses();

// The trace writer's hook; empty: none. It must not call back into the services.
using ServiceObserver = std::function<void(const Json::Value& event)>;
void SetServiceObserver(ServiceObserver observer);

}  // namespace platform::ui
