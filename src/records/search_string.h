// The search texts of members and sessions: names, their pinyin keys and
// further fields joined by commas, so that a search is a substring match.
#pragma once

#include <string>

#include "records/organization_data.h"
#include "records/session_data.h"

namespace util {

// username, its full keys, its initials, position, phone, ext_phone, mobile,
// short_phone, joined by "," (keys with limit 250).
std::string BuildUserSearchString(const uiadaptor::CompanyUserData& user);

// name, its full keys and initials (limit 250); for a session with a name of
// its own, then also generated_name with its keys (limit 500).
std::string BuildSessionSearchString(const uiadaptor::SessionData& session);

}  // namespace util
