/*
 * Fills the client record from a version text and the platform's system text.
 */
#include "uiadaptor/client_description.h"

#include <climits>

#include "platform/os_info.h"

namespace uiadaptor {

int VersionNumber(const std::string& version_text) {
  long long value = 0;
  for (char c : version_text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Tested after each digit, so a long run of digits stops before the wider type can overflow.
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

ClientInfo DescribeClient(const std::string& version_text) {
  ClientInfo client;
  client.version = VersionNumber(version_text);
  client.platform = 0;
  client.os_version = platform::OsVersionText();
  return client;
}

}  // namespace uiadaptor
