/*
 * Keeps handlers by event name and runs the matching one on the thread that calls EventHandler.
 * RegisterHandler fills the same map that EventHandler searches, so registration has to be
 * finished before events arrive. An exception stops here and does not reach the view.
 */
#include "facade/ov_event_handler_pump.h"

#include <glog/logging.h>

#include <exception>
#include <utility>

#include "platform/codepage/utf8.h"

namespace orv {
namespace winclient {
namespace ui {
namespace ctrl {

int COvEventHandlerPump::EventHandler(COvUIEvent& event) {
  auto it = handlers_.find(event.name);
  if (it == handlers_.end()) return 0;
  try {
    // A handler's own 0 looks the same to the caller as a name without a handler.
    return it->second(event);
  } catch (const std::exception& e) {
    LOG(ERROR) << "COvEventHandlerPump::EventHandler handler of '" << platform::WideToUtf8(event.name)
               << "' ended by exception: " << e.what();
  } catch (...) {
    LOG(ERROR) << "COvEventHandlerPump::EventHandler handler of '" << platform::WideToUtf8(event.name)
               << "' ended by an unknown exception";
  }
  return 0;
}

void COvEventHandlerPump::RegisterHandler(const std::wstring& name, Handler handler) {
  if (!handler) {
    LOG(ERROR) << "COvEventHandlerPump::RegisterHandler empty handler for '" << platform::WideToUtf8(name)
               << "' not registered";
    return;
  }
  handlers_.emplace(name, std::move(handler));  // a name already present keeps its first handler
}

}  // namespace ctrl
}  // namespace ui
}  // namespace winclient
}  // namespace orv
