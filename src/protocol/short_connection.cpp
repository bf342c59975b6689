/*
 * Sets up an ownerless filter fully in the constructor, time-outs scaled and handler registered,
 * so that Connect only has to open the link; destruction stops the filter whether or not Connect
 * succeeded.
 */
#include "protocol/short_connection.h"

#include "common/log_manager.h"

namespace util {

ShortConnection::ShortConnection(MessageHanderPtr handler, double timeout_scale) : filter_(nullptr) {
  filter_.SetTimeoutScale(timeout_scale);
  (void)filter_.RegisterHandler(handler);
}

ShortConnection::~ShortConnection() { filter_.Stop(); }

bool ShortConnection::Connect(const std::string& host, const std::string& port) {
  if (filter_.ConnectSync(host, port)) return true;
  WriteLevelLog(LOG_LEVEL_WARNING, "util::ShortConnection::Connect: no connection to %s:%s", host.c_str(),
                port.c_str());
  return false;
}

}  // namespace util
