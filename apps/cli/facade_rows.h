// The facade driver's rows and lists: the organisation and recent-session
// rows as printed, the loads the main window makes after an accepted
// sign-in, the slots 3 to 6 as the application object installs them (their
// work merged into the recent-session list, whose listener prints), and the
// commands org, sessions, user and user-status.
#pragma once

#include <vector>

#include <json/value.h>

#include "facade/contact_records.h"
#include "facade/org_records.h"
#include "facade/session_records.h"
#include "facade/transfer_records.h"
#include "facade_driver.h"

class COvAPI;

namespace cli {

Json::Value DescribeOrgRow(const OrgNodeItem& row);
Json::Value DescribeRecentRow(const CRecentSessionItem& row);
Json::Value DescribeUser(const UserInfoItem& user);
Json::Value DescribeDownload(const MessageContentInfo& download);

// After an accepted sign-in: the organisation and the stored sessions,
// printed as result lines "org" and "sessions" of command `id` (not kept for
// `wait job`), the sessions merged into the recent-session list; then the
// refreshes of both from the server are posted (answered as 11006 or 11007
// and 11005). Blocks for the organisation request.
void RunFacadeLoads(int id);

// Slots 3 to 6 and the recent-session list's listener, printing.
void InstallRowSlots(COvAPI& api);

// False with the code and text of a refused command when the client is not
// started (-1000) or nobody is signed in (-996).
bool FacadeSignedIn(COvAPI& api, Outcome& out);

// org, sessions, user, user-status.
std::vector<FacadeCommandSpec> FacadeRowCommands();

}  // namespace cli
