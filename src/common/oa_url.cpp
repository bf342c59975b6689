/*
 * Turns a company's address text into a full http or https URL and reduces such a URL to its
 * origin. OriginOfOAAddress chains the two steps, so a refused address yields an empty origin.
 * OriginOfUrl itself checks only for "://" and relies on its input being normalised.
 */
#include "common/oa_url.h"

#include <cctype>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The scheme before the first ":" when the text starts with one; a ":"
// followed by digits up to the end or a "/", "?", "#" is a port instead.
bool HasOwnScheme(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(s[i])) return false;
  // In "host:8080/x" the digits run up to the "/", so it is a port; in "javascript:x" no digit
  // follows, so it is a scheme.
  size_t i = colon + 1;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  const bool port = i > colon + 1 && (i == s.size() || s[i] == '/' || s[i] == '?' || s[i] == '#');
  return !port;
}

}  // namespace

bool NormaliseOAUrl(const std::string& address, std::string* out) {
  out->clear();
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  std::string url = address;
  size_t sep = url.find("://");
  if (sep == std::string::npos) {
    if (HasOwnScheme(url)) return false;
    url = "http://" + url;
    // The "://" now stands right after the four letters of "http".
    sep = 4;
  }
  // Lower case serves the comparison only; the output keeps the address's own spelling.
  const std::string scheme = Lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return false;
  const size_t host = sep + 3;
  if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
  *out = url;
  return true;
}

std::string OriginOfUrl(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return "";
  const size_t begin = sep + 3;
  // The path is cut off before the search for "@", so an "@" inside the path cannot shift the
  // host.
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(begin, end - begin);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return Lower(url.substr(0, sep)) + "://" + Lower(authority);
}

std::string OriginOfOAAddress(const std::string& address) {
  std::string url;
  return NormaliseOAUrl(address, &url) ? OriginOfUrl(url) : std::string();
}
