/*
 * Reads the installation's configuration rows, checks each one and builds the settings from them.
 * A row that is refused never stops the load: a note is added and, as a rule, the default stays.
 * Reader wraps the store and the notes, and the Load functions use it for one group of settings
 * each. Most values go into the returned structure, but the key folder, code page and busy timeout
 * are applied at once. Loading can also write: a crash secret found in clear is sealed in its row.
 */
#include "uiadaptor/installation_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>

#include "common/log_manager.h"
#include "common/ov_utils.h"
#include "common/string_format.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/utf8.h"
#include "platform/oss/oss_http.h"
#include "platform/protect/data_protection.h"
#include "store/database_util.h"
#include "store/decimal_text.h"
#include "store/global_configration.h"
#include "store/protected_digest.h"

namespace uiadaptor {
namespace {

namespace k = setting_key;

// Ten minutes. The bound also lets the busy timeout be cast to int without loss.
constexpr int64_t kMaxTimeoutMs = 600000;

// A value as it may appear in a note: printable ASCII, at most 80 characters.
std::string Shown(const std::string& value) {
  std::string out;
  for (const char c : value.substr(0, 80)) out.push_back(c >= ' ' && c < 0x7f ? c : '?');
  if (value.size() > 80) out += "...";
  return out;
}

// An empty text passes, so callers have to test for that themselves.
bool IsPrintableWithoutSpace(const std::string& text) {
  for (const char c : text)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

// A host name or address literal as the host lists hold it: no list
// separator, no blank, no path.
bool IsHost(const std::string& host) {
  // 253 characters is the longest host name DNS allows in text form. Below, only characters are
  // checked, not structure: colons and brackets are let in for IPv6 literals, and "a..b" passes
  // too.
  if (host.empty() || host.size() > 253) return false;
  for (const unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// Tells the state at load time only. A directory is refused even when it can be read, and a
// symbolic link is followed to its target.
bool IsReadableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Checked access to single rows. Number, Flag and Endpoint write their output only when the row is
// accepted, so the caller puts the default there first and may ignore the result. A missing or
// empty row returns false without a note; only a row that is present but unusable causes one.
class Reader {
 public:
  Reader(util::DatabaseUtil& store, std::vector<SettingNote>* notes) : store_(store), notes_(notes) {}

  // The row's text; false when the key has no row or an empty one.
  bool Text(const char* key, std::string* value) {
    // Unlike the checked getters, this one clears the output first: a field passed in directly
    // loses its default when there is no row.
    value->clear();
    return store_.GetConfiguration(key, value) && !value->empty();
  }

  void Note(int level, const std::string& text) {
    if (notes_ != nullptr) notes_->push_back({level, text});
  }

  // One WARNING for a row that is not used; `kept` says what applies instead.
  void Ignored(const char* key, const std::string& value, const char* why, const std::string& kept) {
    // Credentials are passed in as "" and never shown.
    const std::string shown = value.empty() || IsSecretSetting(key) ? std::string() : " '" + Shown(value) + "'";
    // The blank and quotes belong to `shown`, so a hidden value leaves no gap: "ignored: 'yes' is
    // neither 0 nor 1" with the value, "ignored: cannot be opened" without it.
    Note(LOG_LEVEL_WARNING, StringFormat("setting %s ignored:%s %s; %s", key, shown.c_str(), why, kept.c_str()));
  }

  // A whole decimal number from `low` to `high`; false (with a note) otherwise.
  bool Number(const char* key, int64_t low, int64_t high, int64_t* value) {
    std::string text;
    if (!Text(key, &text)) return false;
    int64_t parsed = 0;
    // Checked before *value is touched, so the note can quote the default that stays in force.
    if (!util::ParseDecimalInt64(text, &parsed) || parsed < low || parsed > high) {
      const std::string why = StringFormat("is no whole number from %" PRId64 " to %" PRId64, low, high);
      Ignored(key, text, why.c_str(), StringFormat("%" PRId64 " is used", *value));
      return false;
    }
    *value = parsed;
    return true;
  }

  // "0" or "1".
  bool Flag(const char* key, bool* value) {
    std::string text;
    if (!Text(key, &text)) return false;
    // Compared as text, so "01" and "true" are refused as well.
    if (text != "0" && text != "1") {
      Ignored(key, text, "is neither 0 nor 1", *value ? "1 is used" : "0 is used");
      return false;
    }
    *value = text == "1";
    return true;
  }

  bool Endpoint(const char* key, std::string* url) {
    std::string text;
    if (!Text(key, &text)) return false;
    if (!platform::IsOssEndpointUrl(text)) {
      Ignored(key, text, "is no https://host[:port] endpoint", "no endpoint is set");
      return false;
    }
    *url = text;
    return true;
  }

  util::DatabaseUtil& store() { return store_; }

 private:
  util::DatabaseUtil& store_;
  std::vector<SettingNote>* notes_;
};

void LoadKeyFolder(Reader& r) {
  std::string folder;
  // folder[0] is read only after Text returned true, which means the text is not empty.
  if (r.Text(k::kProtectionKeyFolder, &folder) && folder[0] != '/') {
    r.Ignored(k::kProtectionKeyFolder, folder, "is no absolute path", "the default folder is used");
    folder.clear();
  }
  // Called in every case, with an empty text when no row is usable, so a folder set by an earlier
  // load does not linger.
  platform::SetProtectionKeyFolder(folder);
}

void LoadCodePage(Reader& r) {
  int64_t page = platform::kDefaultLegacyCodePage;
  // Two checks: Number tests the range, then the platform must know the page. By the second one,
  // Number has already overwritten the default, so a refusal has to put it back.
  if (r.Number(k::kLegacyCodePage, 0, 65535, &page) && !platform::IsKnownCodePage(static_cast<int>(page))) {
    r.Ignored(k::kLegacyCodePage, std::to_string(page), "is no code page known here",
              std::to_string(platform::kDefaultLegacyCodePage) + " is used");
    page = platform::kDefaultLegacyCodePage;
  }
  (void)platform::SetLegacyCodePage(static_cast<int>(page));
}

void LoadBusyTimeout(Reader& r) {
  int64_t millis = util::DatabaseUtil::kDefaultBusyTimeoutMillis;
  (void)r.Number(k::kDatabaseBusyTimeoutMs, 0, kMaxTimeoutMs, &millis);
  r.store().SetBusyTimeoutMillis(static_cast<int>(millis));
}

// An empty result stands for both a missing and a refused row; the default host itself is not
// filled in here.
std::string LoadHost(Reader& r) {
  std::string host;
  if (r.Text(k::kDefaultServerHost, &host) && !IsHost(host)) {
    r.Ignored(k::kDefaultServerHost, host, "is no host name or address", "the build's default host is used");
    host.clear();
  }
  return host;
}

// The crash-report secret: opened when sealed, sealed in place when found in
// clear; empty when it cannot be had.
std::string LoadCrashSecret(Reader& r) {
  const char* key = k::kOssCrashAccessKeySecret;
  std::string stored, secret, why;
  if (!r.Text(key, &stored)) return {};
  // In the plain case `secret` receives the stored text as it stands, so the switch can leave by
  // break and return it like an opened one.
  switch (util::OpenStoredSecret(SecretSettingBinding(key), stored, &secret, &why)) {
    case util::StoredSecretForm::kSealed:
      break;
    case util::StoredSecretForm::kPlain: {
      std::string sealed;
      // The row is overwritten only once sealing has succeeded, so a failure leaves the old value
      // in place. The secret is used in this run either way.
      if (util::SealStoredSecret(SecretSettingBinding(key), secret, &sealed, &why) &&
          r.store().UpdateConfiguration(key, sealed)) {
        r.Note(LOG_LEVEL_INFO, StringFormat("setting %s was stored in clear and is sealed now", key));
      } else {
        r.Note(LOG_LEVEL_WARNING,
               StringFormat("setting %s is stored in clear and could not be sealed: %s", key, why.c_str()));
      }
      break;
    }
    case util::StoredSecretForm::kUnreadable:
      r.Ignored(key, "", ("cannot be opened by this user (" + why + ")").c_str(), "crash dumps are not uploaded");
      return {};
  }
  return secret;
}

void LoadObjectStore(Reader& r, util::OssClientSettings* oss) {
  (void)r.Endpoint(k::kOssEndpoint, &oss->endpoint);
  (void)r.Endpoint(k::kOssImageEndpoint, &oss->image_endpoint);
  (void)r.Endpoint(k::kOssImageCname, &oss->image_cname);
  (void)r.Flag(k::kOssPathStyle, &oss->path_style);
  if (r.Text(k::kOssCaFile, &oss->ca_file) && !IsReadableFile(oss->ca_file)) {
    // Kept: falling back to the system's CAs would trust more than the
    // installation chose; requests fail until the file can be read.
    r.Ignored(k::kOssCaFile, oss->ca_file, "names no readable file", "it is kept and requests fail until it can be read");
  }
  (void)r.Number(k::kOssConnectTimeoutMs, 1, kMaxTimeoutMs, &oss->connect_timeout_ms);
  (void)r.Number(k::kOssLowSpeedBytesPerS, 1, int64_t{1} << 30, &oss->low_speed_bytes_per_s);
  (void)r.Number(k::kOssLowSpeedTimeS, 1, 3600, &oss->low_speed_time_s);
  (void)r.Flag(k::kOssTraceRequests, &oss->trace_requests);

  std::string id;
  if (r.Text(k::kOssCrashAccessKeyId, &id) && !IsPrintableWithoutSpace(id)) {
    // IsSecretSetting does not cover the id, so passing an empty value is what keeps it out of the
    // note.
    r.Ignored(k::kOssCrashAccessKeyId, "", "holds a blank or a character outside printable ASCII",
              "crash dumps are not uploaded");
    id.clear();
  }
  std::string secret = LoadCrashSecret(r);
  // True when exactly one of the two is usable, also when the other was refused just above and has
  // its own note. With neither set, uploads are simply off and nothing is noted.
  if (id.empty() != secret.empty()) {
    r.Note(LOG_LEVEL_WARNING, StringFormat("settings %s and %s are needed together; crash dumps are not uploaded",
                                                 k::kOssCrashAccessKeyId, k::kOssCrashAccessKeySecret));
    id.clear();
    secret.clear();
  }
  oss->crash_access_key_id = id;
  oss->crash_access_key_secret = secret;
}

std::string DefaultBridgeCertFolder() { return platform::WideToUtf8(COvUtils::GetModuleDir()) + "/module/cert"; }

// A comma-separated list, each entry trimmed, empty ones left out.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The end position is included so that the text after the last comma is handled as well. " a,
  // ,b" gives "a" and "b".
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string one = text.substr(start, comma - start);
    // For an entry of blanks only, the search returns npos and this erases everything; the next
    // line then gets npos + 1, which wraps to 0, and erases from the start of an empty string.
    one.erase(0, one.find_first_not_of(" \t"));
    one.erase(one.find_last_not_of(" \t") + 1);
    if (!one.empty()) out.push_back(one);
    start = comma + 1;
  }
  return out;
}

void LoadWebBridge(Reader& r, WebBridgeSettings* bridge) {
  // Number writes an int64_t, so fields of another type pass through a local that starts with
  // their default. The upper limit of 65516 keeps the twentieth port at 65535.
  int64_t port = bridge->first_port;
  // 20 ports from the first one are tried.
  (void)r.Number(k::kWebBridgePort, 1024, 65535 - 19, &port);
  bridge->first_port = static_cast<int>(port);
  bridge->cert_folder = DefaultBridgeCertFolder();
  std::string folder;
  if (r.Text(k::kWebBridgeCertFolder, &folder)) {
    if (folder[0] == '/') bridge->cert_folder = folder;
    else r.Ignored(k::kWebBridgeCertFolder, folder, "is no absolute path", "the default folder is used");
  }
  std::string origins;
  // A row that holds only commas and blanks counts as present and replaces the default with an
  // empty list.
  if (r.Text(k::kWebBridgeAllowedOrigins, &origins)) bridge->allowed_origins = SplitList(origins);
  // Accepted from 1 KiB to 64 MiB. The later cast to size_t cannot lose anything, as Number lets
  // only positive values through.
  int64_t max_message = static_cast<int64_t>(bridge->max_message);
  (void)r.Number(k::kWebBridgeMaxMessage, 1024, int64_t{64} << 20, &max_message);
  bridge->max_message = static_cast<size_t>(max_message);
  int64_t cache_limit = static_cast<int64_t>(bridge->cache_limit);
  (void)r.Number(k::kWebBridgeCacheLimit, 1, 1000000, &cache_limit);
  bridge->cache_limit = static_cast<size_t>(cache_limit);
}

// An absolute path (a device or a file); the default stays otherwise.
void LoadAbsolutePath(Reader& r, const char* key, std::string* path) {
  std::string text;
  if (!r.Text(key, &text)) return;
  // An embedded NUL is refused because a C call would cut the path there and open another file.
  if (text[0] != '/' || text.find('\0') != std::string::npos) {
    r.Ignored(key, text, "is no absolute path", "'" + *path + "' is used");
    return;
  }
  *path = text;
}

void LoadWebTasks(Reader& r, WebTaskSettings* tasks) {
  (void)r.Number(k::kWebDocConnectTimeoutMs, 1, kMaxTimeoutMs, &tasks->connect_timeout_ms);
  (void)r.Number(k::kWebDocLowSpeedBytesPerS, 1, int64_t{1} << 30, &tasks->low_speed_bytes_per_s);
  (void)r.Number(k::kWebDocLowSpeedTimeS, 1, 3600, &tasks->low_speed_time_s);
  (void)r.Number(k::kWebDocMaxBytes, 1, int64_t{1} << 40, &tasks->max_bytes);
  // Text writes straight into the field, so without a row the field ends up empty.
  if (r.Text(k::kWebDocCaFile, &tasks->ca_file) && !IsReadableFile(tasks->ca_file)) {
    // Kept, as for the object store: transfers fail until it can be read.
    r.Ignored(k::kWebDocCaFile, tasks->ca_file, "names no readable file",
              "it is kept and transfers fail until it can be read");
  }
  std::string origins;
  if (r.Text(k::kWebDocCredentialOrigins, &origins)) tasks->credential_origins = SplitList(origins);
  // One string serves all three commands, since Text clears it before each read. The commands are
  // taken as they stand, without a check or a note.
  std::string command;
  if (r.Text(k::kWebDocOpenCommand, &command)) tasks->open_command = command;
  if (r.Text(k::kWebDocPrintCommand, &command)) tasks->print_command = command;
  if (r.Text(k::kWebDocSheetPrintCommand, &command)) tasks->sheet_print_command = command;
  (void)r.Number(k::kWebDocUnheldFinishMs, 0, kMaxTimeoutMs, &tasks->unheld_finish_ms);
  LoadAbsolutePath(r, k::kReceiptPrinterDevice, &tasks->printer_device);
  LoadAbsolutePath(r, k::kCustomerDisplayDevice, &tasks->display_device);
}

}  // namespace

// Gives the text a setting has when no row is stored, taken from default-constructed settings so
// that it follows their initialisers. Returns false, with *value untouched, for keys not in the
// table, such as the endpoints, CA files and crash credentials.
bool InstallationSettingDefault(const std::string& key, std::string* value) {
  const util::OssClientSettings oss;
  const WebBridgeSettings bridge;
  const WebTaskSettings tasks;
  const struct {
    const char* key;
    std::string value;
  } kDefaults[] = {
      {k::kDefaultServerHost, util::GlobalConfigration(nullptr).DefaultServerHost()},
      {k::kDatabaseBusyTimeoutMs, std::to_string(util::DatabaseUtil::kDefaultBusyTimeoutMillis)},
      {k::kLegacyCodePage, std::to_string(platform::kDefaultLegacyCodePage)},
      {k::kOssPathStyle, oss.path_style ? "1" : "0"},
      {k::kOssConnectTimeoutMs, std::to_string(oss.connect_timeout_ms)},
      {k::kOssLowSpeedBytesPerS, std::to_string(oss.low_speed_bytes_per_s)},
      {k::kOssLowSpeedTimeS, std::to_string(oss.low_speed_time_s)},
      {k::kOssTraceRequests, oss.trace_requests ? "1" : "0"},
      {k::kWebBridgePort, std::to_string(bridge.first_port)},
      {k::kWebBridgeCertFolder, DefaultBridgeCertFolder()},
      {k::kWebBridgeMaxMessage, std::to_string(bridge.max_message)},
      {k::kWebBridgeCacheLimit, std::to_string(bridge.cache_limit)},
      {k::kWebDocConnectTimeoutMs, std::to_string(tasks.connect_timeout_ms)},
      {k::kWebDocLowSpeedBytesPerS, std::to_string(tasks.low_speed_bytes_per_s)},
      {k::kWebDocLowSpeedTimeS, std::to_string(tasks.low_speed_time_s)},
      {k::kWebDocMaxBytes, std::to_string(tasks.max_bytes)},
      {k::kWebDocOpenCommand, tasks.open_command},
      {k::kWebDocPrintCommand, tasks.print_command},
      {k::kWebDocUnheldFinishMs, std::to_string(tasks.unheld_finish_ms)},
      {k::kReceiptPrinterDevice, tasks.printer_device},
      {k::kCustomerDisplayDevice, tasks.display_device},
      {k::kScreenCaptureCommand, "maim --select %s"},
  };
  // A linear search; the table is built anew on each call.
  for (const auto& d : kDefaults) {
    if (key == d.key) {
      *value = d.value;
      return true;
    }
  }
  return false;
}

// Decides whether Ignored may show a value, so a new secret key has to be added here to stay out
// of the notes.
bool IsSecretSetting(const std::string& key) { return key == k::kOssCrashAccessKeySecret; }

// The key is part of the bound text, so a sealed value copied to another key's row does not open
// there. Changing the prefix would make secrets that are already sealed unreadable.
std::string SecretSettingBinding(const std::string& key) { return "configuration:" + key; }

InstallationSettings LoadInstallationSettings(util::DatabaseUtil& store, std::vector<SettingNote>* notes) {
  Reader r(store, notes);
  InstallationSettings settings;
  // The key folder first: the sealed secrets below are opened with its key.
  LoadKeyFolder(r);
  // This and the busy timeout take effect at once on the platform layer and the store; the
  // returned settings do not carry them.
  LoadCodePage(r);
  LoadBusyTimeout(r);
  settings.default_server_host = LoadHost(r);
  LoadObjectStore(r, &settings.oss);
  LoadWebBridge(r, &settings.web_bridge);
  LoadWebTasks(r, &settings.web_tasks);
  return settings;
}

}  // namespace uiadaptor
