// util::GlobalConfigration: the typed front of the common database's
// `configuration` table. A fixed set of known keys, each with a built-in
// default that is written into the table the first time the key is read, and
// the two server lists (chat and upgrade servers) as comma-separated texts.
//
// Threads: no lock and no state of its own; each row operation is serialised
// by the database's lock, but a read followed by a write (the default insert,
// SetConfiguration's look-up then write) is not one atomic step. Every call
// blocks on the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/account_data.h"

namespace util {

class DatabaseUtil;

// The known keys (exact, case-sensitive).
namespace config_key {
constexpr char kServiceName[] = "SERVICENAME";
constexpr char kServicePort[] = "SERVICEPORT";
constexpr char kUpgradeServiceName[] = "UPGRADE_SERVICENAME";
constexpr char kUpgradeServicePort[] = "UPGRADE_SERVICEPORT";
constexpr char kIpDistributorServiceName[] = "IP_DISTRIBUTOR_SERVICENAME";
constexpr char kIpDistributorServicePort[] = "IP_DISTRIBUTOR_SERVICEPORT";
constexpr char kEnableGetServiceListFromServiceDistributor[] =
    "ENABLE_GET_SERVICE_LIST_FROM_SERVICE_DISTRIGBUTOR";
constexpr char kLastUpdateServiceListTimeStamp[] = "LAST_UPDATE_SERVICE_LIST_TIME_STAMP";
constexpr char kLastLoginFailedIpIndex[] = "LAST_LOGIN_FAILED_IP_INDEX";
constexpr char kLastLoginFailedCount[] = "LAST_LOGIN_FAILED_COUNT";
constexpr char kEnableLogging[] = "ENABLE_LOGGING";
constexpr char kEnableLoggingToDebugView[] = "ENABLE_LOGGING_TO_DEBUG_VIEW";
constexpr char kEnableLoggingCallback[] = "ENABLE_LOGGING_CALLBACK";
constexpr char kP2pFileServicePort[] = "P2P_FILE_SERVICE_PORT";
constexpr char kEnableWindowsCrashEvent[] = "ENABLE_WINDOWS_CRASH_EVENT";
}  // namespace config_key

// Server types of uiadaptor::ServerAddressData.
enum ServerType : int { SERVER_TYPE_CHAT = 1, SERVER_TYPE_UPGRADE = 2, SERVER_TYPE_DISTRIBUTOR = 3 };

class GlobalConfigration {
 public:
  // `default_server_host` is the installation's setting for the host of the
  // chat, upgrade and server-list services; empty takes the build's default.
  explicit GlobalConfigration(std::shared_ptr<DatabaseUtil> database, std::string default_server_host = "");

  // The built-in host that the three host keys default to.
  const std::string& DefaultServerHost() const { return default_host_; }
  // The default of a known key; false for a key outside the list.
  bool GetDefault(const std::string& key, std::string* value) const;

  // The stored value; for a known key without a row its default (and the row
  // is created); "" for a key outside the list, without touching the table.
  std::string GetConfiguration(const std::string& key);
  // Stores the value, creating the row when the key has none. Any key.
  void SetConfiguration(const std::string& key, const std::string& value);
  // GetConfiguration as a whole decimal int32; "" reads 0. Never throws: any
  // other text that is not such a number logs a WARNING with the key and reads
  // as the key's default (0 when that is no number); the row stays as stored.
  int32_t GetIntConfiguration(const std::string& key);
  void SetIntConfiguration(const std::string& key, int32_t value);

  // Appends the servers of `type` (1 chat, 2 upgrade) to `list`; true when the
  // host and port lists fit together. Entries appended before a failure stay.
  bool GetServerIpList(uint32_t type, std::vector<uiadaptor::ServerAddressData>& list);
  // Puts the list of `type` (1 or 2) back to the single built-in server and
  // clears the failover index and count; another type changes nothing.
  void ResetServerIpList(int32_t type);

 private:
  std::shared_ptr<DatabaseUtil> database_;
  std::string default_host_;
};

}  // namespace util
