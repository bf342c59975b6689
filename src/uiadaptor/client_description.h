// The description of this client that every first sign-in sends.
#pragma once

#include <string>

#include "records/account_data.h"

namespace uiadaptor {

// The number of a version text: its leading decimal digits ("10203 beta"
// gives 10203), 0 when it does not begin with a digit or the number does not
// fit an int.
int VersionNumber(const std::string& version_text);

// {version = VersionNumber(version_text), platform 0, the operating system's
// text, two empty texts}.
ClientInfo DescribeClient(const std::string& version_text);

}  // namespace uiadaptor
