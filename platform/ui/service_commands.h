#pragma once
// The service rows of the automation command table: "menu", "box", "file",
// "drop", "tray", "hotkey" and "clipboard". Each runs on the UI thread with
// the request object and fills the answer's results; false with *error
// "bad_request", "no_window" or "not_available" (nothing of that kind open).
//
//   menu       {"action": "choose", "index": n | "text": t} | {"action": "dismiss"} | {}
//              -> {"menu": the open popup or null}
//   box        {"action": "answer", "answer": "OK"|"Cancel"|"Yes"|"No", "text": expected?}
//              | {"action": "list"} -> {"queued": n, "boxes": [answered boxes]}
//   file       {"action": "answer", "path": p} | {"action": "cancel"} -> {"dialogs": [...]}
//   drop       {"window": w, "x": x, "y": y, "paths": [...], "phase": "enter"|"over"|"leave"|"drop",
//               "keys": n?} -> {"effect": n}
//   tray       {"mouse": "lbuttondown"|"lbuttondblclk"|"rbuttondown"|"mousemove" | n, "x": x, "y": y}
//              or {} -> {"icons": [{owner, id, icon, tooltip, present}]}
//   hotkey     {"modifiers": ["ctrl", "alt", "shift", "win"] | n, "key": "W" | n}
//   clipboard  {"action": "get"} -> {"formats": [...], "text"?, "files"?, "<registered name>"?}
//              | {"action": "set", "format": "text"|"files"|<registered name>, "data": ..., "keep": bool}
#include <json/json.h>

#include <string>

namespace platform::ui::automation {

using ServiceCommand = bool (*)(const Json::Value& request, Json::Value* answer, std::string* error);
// Null for a name that is no service command.
ServiceCommand FindServiceCommand(const std::string& name);

}  // namespace platform::ui::automation
