// The upgrade request's checks: "path\norigin\nhost" from the input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "webbridge/bridge_origin.h"

// Splits the input at its first two newlines into a path, an origin and a host, runs the matching
// check on each, and traps only when normalising an already normalised origin changes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t a = text.find('\n');
  const size_t b = a == std::string::npos ? std::string::npos : text.find('\n', a + 1);
  const std::string path = text.substr(0, a);
  // With a single newline b is npos, so the count stays huge and substr takes the rest: "p\no"
  // gives path "p", origin "o" and an empty host.
  const std::string origin = a == std::string::npos ? std::string() : text.substr(a + 1, b - a - 1);
  const std::string host = b == std::string::npos ? std::string() : text.substr(b + 1);
  (void)Websocket::CompanyOfPath(path);
  const std::string normal = Websocket::NormaliseOrigin(origin);
  // A normalised origin normalises to itself.
  if (!normal.empty() && Websocket::NormaliseOrigin(normal) != normal) __builtin_trap();
  static const std::set<std::string> allowed = {"http://oa.test:8080", "http://plain.test", "https://s.test"};
  (void)Websocket::IsAllowedOrigin(normal, allowed);
  (void)Websocket::IsLocalHost(host, 40000);
  return 0;
}
