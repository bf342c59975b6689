// orvane-cli --facade: login, logout, idle and period.
#pragma once

#include "facade_driver.h"

namespace cli {

FacadePrepared PrepareFacadeLogin(const Request& request);
FacadePrepared PrepareFacadeLogout(const Request& request);
FacadePrepared PrepareFacadeIdle(const Request& request);
FacadePrepared PrepareFacadePeriod(const Request& request);

}  // namespace cli
