/*
 * Turns a session type number into a new window controller. KindOf maps the type to a kind, the
 * kind indexes an array of makers guarded by mu_, and Make runs the maker it finds. Register must
 * have run for a kind before Make can give anything but null for it.
 */
#include "control/session_wnd_factory.h"

#include <glog/logging.h>

#include <exception>

#include "facade/session_keys.h"

namespace orv::winclient::ui::ctrl {

SessionWndFactory& SessionWndFactory::GetInstance() {
  static SessionWndFactory* factory = new SessionWndFactory;
  return *factory;
}

SessionWndKind SessionWndFactory::KindOf(int session_type) {
  if (session_type == SESSION_TYPE_TWO_PERSON) return SessionWndKind::kOneToOne;
  if (session_type == SESSION_TYPE_MULTI_PERSON) return SessionWndKind::kMultiPerson;
  return SessionWndKind::kOther;
}

void SessionWndFactory::Register(SessionWndKind kind, SessionWndMaker maker) {
  std::lock_guard<std::mutex> lock(mu_);
  // The enumerator's value is the array index, so a fourth kind also needs makers_ to grow.
  makers_[static_cast<int>(kind)] = std::move(maker);
}

std::shared_ptr<ISessionWndController> SessionWndFactory::Make(int session_type) const {
  SessionWndMaker maker;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied so that the maker runs after the unlock: it may then call Register or Make itself
    // without blocking on mu_, and a Register meanwhile cannot destroy it.
    maker = makers_[static_cast<int>(KindOf(session_type))];
  }
  if (!maker) return nullptr;
  try {
    return maker(session_type);
  } catch (const std::exception& e) {
    LOG(ERROR) << "SessionWndFactory::Make: the window of type " << session_type << " threw: " << e.what();
  } catch (...) {
    LOG(ERROR) << "SessionWndFactory::Make: the window of type " << session_type << " threw";
  }
  return nullptr;
}

}  // namespace orv::winclient::ui::ctrl
