/*
 * Builds one line of text from three fields of the uname result.
 */
#include "platform/os_info.h"

#include <sys/utsname.h>

namespace platform {

std::string OsVersionText() {
  struct utsname u {};
  if (uname(&u) != 0) return {};
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace platform
