// The request commands of orvane-cli --facade: session info, create,
// rename, pin and clear, ignore-unread, profile set, upgrade check and
// cancel, verify send and check, pinyin.
#pragma once

#include <vector>

#include "facade_driver.h"

class COvAPI;

namespace cli {

std::vector<FacadeCommandSpec> FacadeRequestCommands();

// Slot 8 as the update window installs it while it downloads: prints the
// item's state, done and total sizes (facade_session.cpp).
void InstallUpdateProgressSlot(COvAPI& api);

}  // namespace cli
