// The chat-window commands of orvane-cli --facade: open, close, send, history.
#pragma once

#include <vector>

#include "facade_driver.h"

namespace cli {

std::vector<FacadeCommandSpec> FacadeMessageCommands();

}  // namespace cli
