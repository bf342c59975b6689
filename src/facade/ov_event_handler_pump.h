// COvEventHandlerPump: a controller's table of named event handlers and the
// dispatch of a view's event to the handler registered under its name.
//
// The table has no lock: a controller fills it in RegisterEventHandlers
// before it installs its callback in the view, and only reads it afterwards.
// EventHandler runs on the thread that fires the event (the UI thread, or
// the browser's thread for the chat page's events).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "facade/ov_ui_event.h"

namespace orv {
namespace winclient {
namespace ui {
namespace ctrl {

class COvEventHandlerPump {
 public:
  using Handler = std::function<int(COvUIEvent&)>;

  COvEventHandlerPump() = default;
  virtual ~COvEventHandlerPump() = default;
  COvEventHandlerPump(const COvEventHandlerPump&) = delete;
  COvEventHandlerPump& operator=(const COvEventHandlerPump&) = delete;

  // Fills the table; the base registers nothing.
  virtual void RegisterEventHandlers() {}
  // The handler's result for the event's name (exact, case-sensitive match);
  // 0 when the name has none, and when the handler throws (logged).
  virtual int EventHandler(COvUIEvent& event);

  // Keeps the first handler of a name; an empty handler is not registered.
  void RegisterHandler(const std::wstring& name, Handler handler);

 private:
  std::map<std::wstring, Handler> handlers_;
};

}  // namespace ctrl
}  // namespace ui
}  // namespace winclient
}  // namespace orv
