/*
 * Ties each session kind to its controller class by giving the factory three lambdas, each
 * building a fresh controller per call.
 */
#include "control/session_wnd_kinds.h"

#include <memory>

#include "control/ov_chat_wnd.h"
#include "control/ov_multi_chat_wnd.h"
#include "control/ov_notify_wnd.h"

namespace orv::winclient::ui::ctrl {

void RegisterChatAndNotifyWnds(SessionWndFactory& factory) {
  factory.Register(SessionWndKind::kOneToOne, [](int) { return std::make_shared<COvChatWnd>(); });
  factory.Register(SessionWndKind::kMultiPerson, [](int) { return std::make_shared<COvMultiChatWnd>(); });
  // This kind covers many types, so the controller is told which one.
  factory.Register(SessionWndKind::kOther, [](int type) { return std::make_shared<COvNotifyWnd>(type); });
}

}  // namespace orv::winclient::ui::ctrl
