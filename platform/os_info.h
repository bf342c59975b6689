// What the client says about the machine it runs on.
#pragma once

#include <string>

namespace platform {

// The operating system's name, release and machine from uname ("Linux
// 6.1.0-18-amd64 x86_64"); empty when uname fails.
std::string OsVersionText();

}  // namespace platform
