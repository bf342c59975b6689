// Company OA addresses as the sign-in reply gives them: the form the OA
// launcher opens and the origin its pages come from, which the web bridge
// lets in for that company. Pure functions.
#pragma once

#include <string>

// The company's OA address as the launcher opens it (UTF-8): one without
// "://" gets "http://" in front, unless it starts with a scheme of its own
// ("javascript:x"; "host:8080/..." is a host and port). False (out cleared)
// unless the scheme is then http or https, a host follows, and no control
// character or blank is in it.
bool NormaliseOAUrl(const std::string& address, std::string* out);

// scheme://host[:port] of a normalised OA address, in lower case.
std::string OriginOfUrl(const std::string& url);

// The origin of an OA address as the launcher would open it; empty when the
// launcher would refuse the address.
std::string OriginOfOAAddress(const std::string& address);
