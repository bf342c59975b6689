/*
 * Parses the text a browser sends when it asks for a connection and decides whether origin, host
 * and path are acceptable. NormaliseOrigin brings origins to one spelling so that IsAllowedOrigin
 * can compare plain strings; both sides must have gone through it. SplitHostPort does the parsing
 * for the origin and Host checks alike. Malformed input ends as an empty string, false or 0, which
 * callers treat as a refusal.
 */
#include "webbridge/bridge_origin.h"

#include <cctype>
#include <cstdlib>

namespace Websocket {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// At most 9 digits, so the largest value, 999999999, still fits an int and the later conversions
// cannot overflow.
bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// Splits "host[:port]" (host may be a bracketed IPv6 literal); false when
// malformed. An empty port text means none was given.
bool SplitHostPort(const std::string& authority, std::string* host, std::string* port) {
  if (authority.empty()) return false;
  size_t host_end;
  // For "[::1]:8080" the closing bracket is at index 4, so host_end becomes 5, the host is "[::1]"
  // and the port "8080".
  if (authority[0] == '[') {
    host_end = authority.find(']');
    if (host_end == std::string::npos) return false;
    ++host_end;
    for (size_t i = 1; i + 1 < host_end; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(authority[i])) && authority[i] != ':' && authority[i] != '.')
        return false;
  } else {
    host_end = authority.find(':');
    if (host_end == std::string::npos) host_end = authority.size();
    for (size_t i = 0; i < host_end; ++i)
      if (!IsHostChar(authority[i])) return false;
  }
  *host = authority.substr(0, host_end);
  if (host->empty() || *host == "[]") return false;
  port->clear();
  if (host_end == authority.size()) return true;
  // Only a bracketed host can get here with something other than a colon, as in "[::1]x".
  if (authority[host_end] != ':') return false;
  *port = authority.substr(host_end + 1);
  // A colon with nothing after it is malformed, not a missing port.
  if (!AllDigits(*port)) return false;
  const long value = std::strtol(port->c_str(), nullptr, 10);
  // The port is rewritten from its number, so "0443" and "443" compare equal afterwards.
  if (value < 1 || value > 65535) return false;
  *port = std::to_string(value);
  return true;
}

}  // namespace

std::string NormaliseOrigin(const std::string& origin) {
  const std::string text = Lower(origin);
  const size_t colon = text.find("://");
  if (colon == std::string::npos) return {};
  const std::string scheme = text.substr(0, colon);
  if (scheme != "http" && scheme != "https") return {};
  std::string authority = text.substr(colon + 3);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();  // a lenient closing slash
  std::string host, port;
  // Only one closing slash was removed, so a path, query, fragment or user info is still caught
  // here.
  if (authority.find_first_of("/?#@ \t\\") != std::string::npos) return {};
  if (!SplitHostPort(authority, &host, &port)) return {};
  // Under http, "host:0080" has become port 80 by now and is left out, giving the same result as
  // plain "host".
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

bool IsAllowedOrigin(const std::string& origin, const std::set<std::string>& allowed) {
  // NormaliseOrigin returns an empty string for a missing or malformed origin, so those are
  // refused here.
  if (origin.empty()) return false;
  if (allowed.count(origin) != 0) return true;
  if (origin.compare(0, 8, "https://") != 0) return false;
  // The https form of an allowed http origin: its host on the https default
  // port, or on the same port.
  const std::string rest = origin.substr(8);
  std::string host, port;
  if (!SplitHostPort(rest, &host, &port)) return false;
  // With http on host:8080 allowed, https on host:8080 passes here and https on the bare host
  // passes in the loop below, but https on host:9000 matches neither.
  if (!port.empty()) return allowed.count("http://" + rest) != 0;
  for (const std::string& entry : allowed) {
    if (entry.compare(0, 7, "http://") != 0) continue;
    std::string allowed_host, allowed_port;
    if (SplitHostPort(entry.substr(7), &allowed_host, &allowed_port) && allowed_host == host) return true;
  }
  return false;
}

// The port must be written out, since an empty port text equals no number. A foreign name that
// resolves to this machine still arrives under its own name and is refused. With `port` 0 nothing
// matches, as SplitHostPort rejects port 0.
bool IsLocalHost(const std::string& host_header, int port) {
  std::string host, port_text;
  if (!SplitHostPort(Lower(host_header), &host, &port_text)) return false;
  if (host != "127.0.0.1" && host != "localhost") return false;
  return port_text == std::to_string(port);
}

int CompanyOfPath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/') return 0;
  std::string id = path.substr(1);
  if (id.back() == '/') id.pop_back();
  if (!AllDigits(id)) return 0;
  const int value = std::atoi(id.c_str());
  // Converting back to text refuses other spellings of an id: "/42/" gives 42, while "/007" prints
  // as "7" and gives 0.
  return value > 0 && std::to_string(value) == id ? value : 0;
}

}  // namespace Websocket
