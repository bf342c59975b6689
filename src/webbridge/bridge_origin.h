// Who may open a page connection: the Origin and Host checks of the upgrade
// request and the endpoint path. Pure functions, shared by the server and
// its fuzz target.
#pragma once

#include <set>
#include <string>

namespace Websocket {

// scheme://host[:port] in lower case with the scheme's default port left out;
// empty for anything that is not an http or https origin (a missing one,
// "null", file: pages, user info, a path).
std::string NormaliseOrigin(const std::string& origin);

// True when the normalised `origin` is in `allowed` (normalised entries), or
// is the https form of an allowed http origin: same host, default or same
// port. Never the reverse.
bool IsAllowedOrigin(const std::string& origin, const std::set<std::string>& allowed);

// True when the Host header names 127.0.0.1 or localhost with `port`.
bool IsLocalHost(const std::string& host, int port);

// The company id of a path "/<id>" or "/<id>/" (decimal, as the id prints);
// 0 for any other path.
int CompanyOfPath(const std::string& path);

}  // namespace Websocket
