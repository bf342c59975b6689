/*
 * Serves settings from the database with built-in defaults behind them, and turns comma-separated
 * host and port texts into server addresses. Reads go through GetConfiguration, which asks
 * GetDefault first, so the table of defaults also decides which keys can be read. The integer and
 * server list methods are built on the plain text ones and add only parsing and pairing. Without a
 * database, reads give the defaults and writes are dropped.
 */
#include "store/global_configration.h"

#include "common/log_manager.h"
#include "store/database_util.h"
#include "store/decimal_text.h"

#ifndef ORV_DEFAULT_SERVER_HOST
#error "ORV_DEFAULT_SERVER_HOST comes from the build (a CMake cache variable)"
#endif

namespace util {
namespace {

// The ports are texts because the values are stored as texts. GetDefault and ResetServerIpList
// share them, so a reset list equals a fresh one.
constexpr char kChatPort[] = "8884";
constexpr char kUpgradePort[] = "8900";

// Splits at every ",", keeping empty pieces ("a,,b," gives a, "", b, "").
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // Without a further comma the piece runs to the end of the text. An empty text therefore gives
    // one empty piece, not an empty list.
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

// The host is settled once here, so the defaults and a later reset use the same one.
GlobalConfigration::GlobalConfigration(std::shared_ptr<DatabaseUtil> database, std::string default_server_host)
    : database_(std::move(database)),
      default_host_(default_server_host.empty() ? std::string(ORV_DEFAULT_SERVER_HOST)
                                                : std::move(default_server_host)) {}

// Searches the table from the top and leaves *value untouched when the key is unknown. The host
// entries hold nullptr because their value is a member, known only at run time.
bool GlobalConfigration::GetDefault(const std::string& key, std::string* value) const {
  namespace k = config_key;
  const struct {
    const char* key;
    const char* value;  // nullptr: the default host
  } kDefaults[] = {
      {k::kServiceName, nullptr},
      {k::kServicePort, kChatPort},
      {k::kUpgradeServiceName, nullptr},
      {k::kUpgradeServicePort, kUpgradePort},
      {k::kIpDistributorServiceName, nullptr},
      {k::kIpDistributorServicePort, "8883"},
      {k::kEnableGetServiceListFromServiceDistributor, "1"},
      {k::kLastUpdateServiceListTimeStamp, "0"},
      {k::kLastLoginFailedIpIndex, "0"},
      {k::kLastLoginFailedCount, "0"},
      {k::kEnableLogging, "0"},
      {k::kEnableLoggingToDebugView, "0"},
      {k::kEnableLoggingCallback, "0"},
      {k::kP2pFileServicePort, "9999"},
      {k::kEnableWindowsCrashEvent, "1"},
  };
  for (const auto& d : kDefaults) {
    if (key == d.key) {
      *value = d.value != nullptr ? d.value : default_host_;
      return true;
    }
  }
  return false;
}

std::string GlobalConfigration::GetConfiguration(const std::string& key) {
  std::string fallback;
  // This test comes before the database is asked, so a row that SetConfiguration stored under an
  // unknown key reads as "" here.
  if (!GetDefault(key, &fallback)) return {};
  if (!database_) return fallback;
  std::string value;
  if (database_->GetConfiguration(key, &value)) return value;
  // A failed look-up counts as a missing row; the default is the answer either way.
  (void)database_->InsertConfiguration(key, fallback);
  return fallback;
}

// The look-up serves only to choose between update and insert; a look-up that fails for another
// reason also leads to the insert.
void GlobalConfigration::SetConfiguration(const std::string& key, const std::string& value) {
  if (!database_) return;
  std::string stored;
  if (database_->GetConfiguration(key, &stored)) {
    (void)database_->UpdateConfiguration(key, value);
  } else {
    (void)database_->InsertConfiguration(key, value);
  }
}

int32_t GlobalConfigration::GetIntConfiguration(const std::string& key) {
  const std::string text = GetConfiguration(key);
  // A row that holds an empty text gives 0, not the key's default, and logs nothing.
  if (text.empty()) return 0;
  int32_t value = 0;
  if (ParseDecimalInt32(text, &value)) return value;
  WriteLevelLog(LOG_LEVEL_WARNING, "funs: '%s' warning: value of %s is not a whole number, its default is used",
                "util::GlobalConfigration::GetIntConfiguration", key.c_str());
  std::string fallback;
  int32_t default_value = 0;
  // If the port row P2P_FILE_SERVICE_PORT holds "abc", the result is its default 9999. A host key
  // has a default that need not be a number, hence the second parse and the final 0.
  if (GetDefault(key, &fallback) && ParseDecimalInt32(fallback, &default_value)) return default_value;
  return 0;
}

void GlobalConfigration::SetIntConfiguration(const std::string& key, int32_t value) {
  SetConfiguration(key, std::to_string(value));
}

// Hosts and ports are paired by position after empty hosts are dropped. Hosts "a,b," with ports
// "1,2," give a:1 and b:2, as the empty third port is skipped; ports "1,2,3" fail because the
// third has no host. Another type leaves both texts empty and so fails for lack of hosts.
bool GlobalConfigration::GetServerIpList(uint32_t type, std::vector<uiadaptor::ServerAddressData>& list) {
  std::string hosts_text, ports_text;
  if (type == SERVER_TYPE_CHAT) {
    hosts_text = GetConfiguration(config_key::kServiceName);
    ports_text = GetConfiguration(config_key::kServicePort);
  } else if (type == SERVER_TYPE_UPGRADE) {
    hosts_text = GetConfiguration(config_key::kUpgradeServiceName);
    ports_text = GetConfiguration(config_key::kUpgradeServicePort);
  }
  // The list may already hold entries of the caller, so ports are assigned relative to this
  // position.
  const size_t first = list.size();
  for (const std::string& host : SplitAtCommas(hosts_text)) {
    if (host.empty()) continue;
    uiadaptor::ServerAddressData server;
    server.type = static_cast<int>(type);
    server.ip = host;
    list.push_back(server);
  }
  const size_t hosts = list.size() - first;
  const std::vector<std::string> ports = SplitAtCommas(ports_text);
  bool fits = hosts > 0 && ports.size() >= hosts;
  for (size_t n = 0; fits && n < ports.size(); ++n) {
    // An empty port still uses up its position, and its host keeps the port it was constructed
    // with.
    if (ports[n].empty()) continue;
    if (n >= hosts) {
      fits = false;
      break;
    }
    list[first + n].port = ports[n];
  }
  if (!fits) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s, server type = %u, get server ip list from local failed",
                  "util::GlobalConfigration::GetServerIpList", type);
  }
  return fits;
}

void GlobalConfigration::ResetServerIpList(int32_t type) {
  if (type == SERVER_TYPE_CHAT) {
    SetConfiguration(config_key::kServiceName, default_host_);
    SetConfiguration(config_key::kServicePort, kChatPort);
  } else if (type == SERVER_TYPE_UPGRADE) {
    SetConfiguration(config_key::kUpgradeServiceName, default_host_);
    SetConfiguration(config_key::kUpgradeServicePort, kUpgradePort);
  } else {
    return;
  }
  // The list and the two counters are four separate writes, so an interruption can leave the new
  // list with old counters.
  SetIntConfiguration(config_key::kLastLoginFailedIpIndex, 0);
  SetIntConfiguration(config_key::kLastLoginFailedCount, 0);
}

}  // namespace util
