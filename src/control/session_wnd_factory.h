// Which controller shows a session of a given type: one maker for one-to-one
// sessions (type 1), one for multi-person sessions (type 2) and one for every
// other type (notices and reminders), which gets the type it is made for.
// The session windows register their makers at start-up, before the first
// window opens; the registry asks the factory for each new window.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "control/session_wnd_controller.h"

namespace orv::winclient::ui::ctrl {

enum class SessionWndKind { kOneToOne, kMultiPerson, kOther };

// Makes the controller of a session of `session_type`; null when it cannot.
using SessionWndMaker = std::function<std::shared_ptr<ISessionWndController>(int session_type)>;

class SessionWndFactory {
 public:
  SessionWndFactory() = default;
  SessionWndFactory(const SessionWndFactory&) = delete;
  SessionWndFactory& operator=(const SessionWndFactory&) = delete;

  // The process-wide factory (made on first use, never destroyed).
  static SessionWndFactory& GetInstance();
  static SessionWndKind KindOf(int session_type);

  // Sets (or with an empty maker clears) the maker of a kind. Any thread.
  void Register(SessionWndKind kind, SessionWndMaker maker);
  // A new controller for the type; null when its kind has no maker or the
  // maker made none (or threw). Any thread; the maker runs without the lock.
  std::shared_ptr<ISessionWndController> Make(int session_type) const;

 private:
  mutable std::mutex mu_;  // a leaf
  SessionWndMaker makers_[3];  // by SessionWndKind; guarded by mu_
};

// Registers a maker with the process-wide factory when constructed; for a
// namespace-scope object beside the controller it makes.
struct SessionWndRegistration {
  SessionWndRegistration(SessionWndKind kind, SessionWndMaker maker) {
    SessionWndFactory::GetInstance().Register(kind, std::move(maker));
  }
};

}  // namespace orv::winclient::ui::ctrl
