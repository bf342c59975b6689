// The installation's settings: rows of the common database's configuration
// table that the adaptor reads once, when it is built, right after the store
// has opened that database. Each has a built-in default that applies when its
// row is absent or empty; a row that cannot be used keeps the default too and
// leaves one note (the key and why, never a credential) that the adaptor
// writes to the log once the log is open.
//
// None of these keys is written with its default: an installation (or a test)
// writes the rows it means to change.
#pragma once

#include <string>
#include <vector>

#include "store/aliyun_oss_util.h"
#include "uiadaptor/web_bridge.h"
#include "uiadaptor/web_task_settings.h"

namespace util {
class DatabaseUtil;
}  // namespace util

namespace uiadaptor {

namespace setting_key {
// The host of the chat, upgrade and server-list services that their host keys
// default to; absent: the build's default host.
constexpr char kDefaultServerHost[] = "DEFAULT_SERVER_HOST";
// How long a statement waits for another client holding a database file, ms.
constexpr char kDatabaseBusyTimeoutMs[] = "DATABASE_BUSY_TIMEOUT_MS";
// Absolute folder of the key that seals stored secrets for this user.
constexpr char kProtectionKeyFolder[] = "DATA_PROTECTION_KEY_FOLDER";
// The code page of bytes that must match the Windows peers (password digest).
constexpr char kLegacyCodePage[] = "LEGACY_CODE_PAGE";
// Object store.
constexpr char kOssEndpoint[] = "OSS_ENDPOINT";
constexpr char kOssImageEndpoint[] = "OSS_IMAGE_ENDPOINT";
constexpr char kOssImageCname[] = "OSS_IMAGE_CNAME";
constexpr char kOssPathStyle[] = "OSS_PATH_STYLE";
constexpr char kOssCaFile[] = "OSS_CA_FILE";
constexpr char kOssConnectTimeoutMs[] = "OSS_CONNECT_TIMEOUT_MS";
constexpr char kOssLowSpeedBytesPerS[] = "OSS_LOW_SPEED_BYTES_PER_S";
constexpr char kOssLowSpeedTimeS[] = "OSS_LOW_SPEED_TIME_S";
constexpr char kOssTraceRequests[] = "OSS_TRACE_REQUESTS";
// The crash-report store's long-lived credentials (no default: without both
// crash dumps are not uploaded). The secret is kept sealed for the user.
constexpr char kOssCrashAccessKeyId[] = "OSS_CRASH_ACCESS_KEY_ID";
constexpr char kOssCrashAccessKeySecret[] = "OSS_CRASH_ACCESS_KEY_SECRET";
// The local web bridge: its first port (20 are tried), an administrator's
// certificate folder, origins allowed for every company (comma-separated),
// the largest page message in bytes and the cached notices a company.
constexpr char kWebBridgePort[] = "WEB_BRIDGE_PORT";
constexpr char kWebBridgeCertFolder[] = "WEB_BRIDGE_CERT_FOLDER";
constexpr char kWebBridgeAllowedOrigins[] = "WEB_BRIDGE_ALLOWED_ORIGINS";
constexpr char kWebBridgeMaxMessage[] = "WEB_BRIDGE_MAX_MESSAGE";
constexpr char kWebBridgeCacheLimit[] = "WEB_BRIDGE_CACHE_LIMIT";
// The web pages' document tasks: transfer limits with the OA server (named
// like the object store's), one more CA, more origins that may receive the
// signed-in credentials (comma-separated), the programs that open, print and
// print spreadsheets, how long a document never found held is watched, and
// the receipt printer's and the customer display's devices.
constexpr char kWebDocConnectTimeoutMs[] = "WEB_DOC_CONNECT_TIMEOUT_MS";
constexpr char kWebDocLowSpeedBytesPerS[] = "WEB_DOC_LOW_SPEED_BYTES_PER_S";
constexpr char kWebDocLowSpeedTimeS[] = "WEB_DOC_LOW_SPEED_TIME_S";
constexpr char kWebDocMaxBytes[] = "WEB_DOC_MAX_BYTES";
constexpr char kWebDocCaFile[] = "WEB_DOC_CA_FILE";
constexpr char kWebDocCredentialOrigins[] = "WEB_DOC_CREDENTIAL_ORIGINS";
constexpr char kWebDocOpenCommand[] = "WEB_DOC_OPEN_COMMAND";
constexpr char kWebDocPrintCommand[] = "WEB_DOC_PRINT_COMMAND";
constexpr char kWebDocSheetPrintCommand[] = "WEB_DOC_SHEET_PRINT_COMMAND";
constexpr char kWebDocUnheldFinishMs[] = "WEB_DOC_UNHELD_FINISH_MS";
constexpr char kReceiptPrinterDevice[] = "RECEIPT_PRINTER_DEVICE";
constexpr char kCustomerDisplayDevice[] = "CUSTOMER_DISPLAY_DEVICE";
// The screen-capture program: words with "%s" for the output PNG file.
constexpr char kScreenCaptureCommand[] = "SCREEN_CAPTURE_COMMAND";
}  // namespace setting_key

// True for a key whose value is a secret: kept sealed in the table, never
// logged or shown.
bool IsSecretSetting(const std::string& key);
// The text bound to the sealed value of a secret setting.
std::string SecretSettingBinding(const std::string& key);

// The value an installation setting takes without its row ("2000" for
// DATABASE_BUSY_TIMEOUT_MS); false for the settings without a default (the
// endpoints, the CA file, the credentials) and for other keys.
bool InstallationSettingDefault(const std::string& key, std::string* value);

struct SettingNote {
  int level;  // log level
  std::string text;
};

// What the adaptor hands to the owners of the settings it does not apply here.
struct InstallationSettings {
  std::string default_server_host;  // empty: the build's default
  util::OssClientSettings oss;
  WebBridgeSettings web_bridge;  // without the user folder
  WebTaskSettings web_tasks;
};

// Reads every setting from the configuration rows of `store` and applies
// those of the store (busy time-out) and of the process (key folder, legacy
// code page: absent rows put back their defaults). A secret found in clear is
// sealed in place. Appends a note for each row not used as it stands.
InstallationSettings LoadInstallationSettings(util::DatabaseUtil& store, std::vector<SettingNote>* notes);

}  // namespace uiadaptor
