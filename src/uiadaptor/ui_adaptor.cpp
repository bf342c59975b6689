// Construction, life cycle, sign-in and configuration of the adaptor.
#include "uiadaptor/ui_adaptor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "common/log_manager.h"
#include "common/time_text.h"
#include "platform/clock.h"
#include "store/aliyun_oss_util.h"
#include "store/database_util.h"
#include "store/global_configration.h"
#include "store/protected_digest.h"
#include "uiadaptor/installation_settings.h"
#include "uiadaptor/web_devices.h"

namespace uiadaptor {
namespace {

std::atomic<UIAdaptor*> g_adaptor{nullptr};

void Trace(const char* name) { WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' enter ", name); }

// The object store's request limits follow the request time-out as the chat
// link's do: the installation's figures are for the 10 s default and scale
// with CLIENT_REQUEST_TIMEOUT_MS (a stalled part or range gives up sooner
// when requests are meant to be short, later when they are meant to be long).
// A connect keeps at least a second: a TLS handshake needs its round trips.
util::OssClientSettings FollowRequestTimeout(util::OssClientSettings oss, const bussiness::ConnectionTimings& timings) {
  const double scale = static_cast<double>(timings.request_timeout_ms) / 10000.0;
  oss.connect_timeout_ms = std::max<int64_t>(1000, static_cast<int64_t>(oss.connect_timeout_ms * scale));
  oss.low_speed_time_s = std::max<int64_t>(1, static_cast<int64_t>(oss.low_speed_time_s * scale + 0.5));
  return oss;
}

}  // namespace

bool IsAcceptedLogin(const LoginRsp& reply) {
  return (reply.m_rcode == 0 || reply.m_rcode == -1004) && reply.uid >= 1;
}

UIAdaptor* UIAdaptor::GetInstance() { return g_adaptor.load(); }

UIAdaptor::UIAdaptor(const std::string& app_data_folder, const std::string& database_folder,
                     const bussiness::LinkFactory& links)
    : m_app_data_folder(app_data_folder) {
  Trace("uiadaptor::UIAdaptor::UIAdaptor");
  g_adaptor.store(this);
  m_sptr_database_util = std::make_shared<util::DatabaseUtil>();
  util::DatabaseUtil::SetInstance(m_sptr_database_util);
  m_sptr_database_util->SetBaseFolder(database_folder);
  if (!m_sptr_database_util->OpenCommonDatabase())
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : the common database could not be opened", "uiadaptor::UIAdaptor::UIAdaptor");
  // The installation's settings, once the common database is open: the
  // store's busy time-out and the process's key folder and legacy code page
  // are applied here; the host and the object store's settings go to their
  // owners below. The notes reach the log in Init, once it is open.
  const InstallationSettings settings = LoadInstallationSettings(*m_sptr_database_util, &m_setting_notes);
  m_sptr_global_configration =
      std::make_shared<util::GlobalConfigration>(m_sptr_database_util, settings.default_server_host);
  std::vector<std::string> timing_notes;
  const bussiness::ConnectionTimings timings = bussiness::LoadConnectionTimings(*m_sptr_database_util, &timing_notes);
  for (std::string& note : timing_notes) m_setting_notes.push_back({LOG_LEVEL_WARNING, std::move(note)});
  m_ptr_cache = new bussiness::CacheRoutines(m_sptr_global_configration, m_sptr_database_util);
  m_ptr_chat_message_routines =
      new bussiness::ChatMessageRoutines(m_ptr_cache, m_sptr_global_configration, timings, links);
  m_ptr_background_thread_util = new bussiness::BackgroundThreadUtil(
      m_sptr_global_configration, m_sptr_database_util, m_ptr_cache, m_ptr_chat_message_routines, timings);
  // The object-store client's HTTP layer, once per process; a failure is
  // tried again by the next adaptor.
  if (!m_ptr_background_thread_util->OssUtil()->IsSdkInitialized())
    (void)m_ptr_background_thread_util->OssUtil()->InitializeSdk();
  // Before any business thread can make a request (they start with
  // SetNotificationtMessage), so no request runs while the settings change.
  m_ptr_background_thread_util->OssUtil()->SetSettings(FollowRequestTimeout(settings.oss, timings));
  m_ptr_background_thread_util->SetRootPaths(app_data_folder, database_folder);
  m_web_bridge_settings = settings.web_bridge;
  m_web_bridge_settings.user_folder = app_data_folder;
  m_web_task_settings = settings.web_tasks;
  SetWebDevicePaths(m_web_task_settings.printer_device, m_web_task_settings.display_device);
  SetWebCommandAdaptor(this);
  FindExcelPath();
  m_web_edit_thread = platform::StartThread([this] { ProcessWebEditFileThread(); });
  m_web_end_edit_thread = platform::StartThread([this] { ProcessWebEndEditFIleThread(); });
}

UIAdaptor::~UIAdaptor() {
  // First the bridge's dispatcher lets go of this adaptor (under the bridge
  // lock, so no page command is being handed over), then the bridge stops.
  SetWebCommandAdaptor(nullptr);
  if (m_web_bridge_started) Websocket::Stop();
  // The document threads use the business objects: they end before those go.
  StopWebTasks();
  UIAdaptor* self = this;
  g_adaptor.compare_exchange_strong(self, nullptr);
  if (m_ptr_background_thread_util) m_ptr_background_thread_util->Release();
  if (m_ptr_chat_message_routines) {
    m_ptr_chat_message_routines->Shutdown();
    delete m_ptr_chat_message_routines;
    m_ptr_chat_message_routines = nullptr;
  }
  delete m_ptr_cache;
  m_ptr_cache = nullptr;
  delete m_ptr_background_thread_util;
  m_ptr_background_thread_util = nullptr;
  if (util::DatabaseUtil::GetInstance() == m_sptr_database_util) util::DatabaseUtil::SetInstance(nullptr);
}

bool UIAdaptor::IsReady() const {
  return m_ptr_chat_message_routines && m_sptr_database_util && m_ptr_cache && m_ptr_background_thread_util;
}

void UIAdaptor::Init(const ClientInfo& client, std::vector<LogonUserData>& logon_users) {
  Trace("uiadaptor::UIAdaptor::Init");
  if (!IsReady()) return;
  SetLogBaseDir(m_app_data_folder);
  if (m_sptr_global_configration->GetIntConfiguration(util::config_key::kEnableLogging) == 1) OpenLog();
  SetLogToDebugView(m_sptr_global_configration->GetIntConfiguration(util::config_key::kEnableLoggingToDebugView) == 1);
  for (const SettingNote& note : m_setting_notes)
    WriteLevelLog(note.level, "fun:%s, %s", "uiadaptor::LoadInstallationSettings", note.text.c_str());
  m_setting_notes.clear();
  m_ptr_cache->SetChatMessageRoutines(m_ptr_chat_message_routines);
  std::vector<LogonUserData> stored;
  if (m_sptr_database_util->GetLogonUserList(&stored)) {
    m_ptr_cache->SetLogonUserList(stored);
    logon_users = stored;
  }
  m_ptr_cache->SetClientInfo(client);
  StartWebBridge();
}

bool UIAdaptor::SetNotificationtMessage(NotificationCallback callback) {
  Trace("uiadaptor::UIAdaptor::SetNotificationtMessage");
  if (!IsReady()) return false;
  m_ptr_chat_message_routines->m_notification_callback = callback;
  m_ptr_background_thread_util->SetNotificationCallback(callback);
  m_ptr_chat_message_routines->m_ptr_background_thread_util = m_ptr_background_thread_util;
  return m_ptr_background_thread_util->StartBackgroundThread();
}

void UIAdaptor::Release() {
  static const char* kFun = "uiadaptor::UIAdaptor::Release";
  Trace(kFun);
  if (!IsReady()) return;
  // Pages' commands and the document threads use the business objects:
  // the dispatcher lets go of this adaptor (waiting for a command being
  // handed over) and the threads end before those objects go.
  SetWebCommandAdaptor(nullptr);
  StopWebTasks();
  m_ptr_background_thread_util->Release();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s :ptr_background_util Release end", kFun);
  m_ptr_chat_message_routines->Shutdown();
  delete m_ptr_chat_message_routines;
  m_ptr_chat_message_routines = nullptr;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_ptr_chat_message_routines end", kFun);
  delete m_ptr_cache;
  m_ptr_cache = nullptr;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_ptr_cache end", kFun);
  delete m_ptr_background_thread_util;
  m_ptr_background_thread_util = nullptr;
  if (util::DatabaseUtil::GetInstance() == m_sptr_database_util) util::DatabaseUtil::SetInstance(nullptr);
  m_sptr_global_configration.reset();
  m_sptr_database_util.reset();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : m_ptr_background_thread_util end", kFun);
  WriteLevelLog(LOG_LEVEL_DEBUG, "Interface: '%s' end ", kFun);
  CloseLog();
}

void UIAdaptor::CancelRequests() {
  Trace("uiadaptor::UIAdaptor::CancelRequests");
  if (!m_ptr_chat_message_routines) return;
  m_ptr_chat_message_routines->Shutdown();
}

int UIAdaptor::GetLoginConnectionStatus() {
  Trace("uiadaptor::UIAdaptor::GetLoginConnectionStatus");
  if (!m_ptr_chat_message_routines) return bussiness::CONNECTION_STATUS_LOGGED_OUT;
  return m_ptr_chat_message_routines->GetLoginConnectionStatus();
}

int UIAdaptor::Login(LoginRsp& reply, const std::string& user_name, const std::string& password_digest) {
  static const char* kFun = "uiadaptor::UIAdaptor::Login";
  Trace(kFun);
  if (!IsReady()) return kMissingParts;
  const int result =
      m_ptr_chat_message_routines->SystemLogin(m_ptr_cache->GetClientInfo(), reply, user_name, password_digest);
  if (result != 0) return result;
  if (reply.m_rcode != 0 && reply.m_rcode != -1004) return 0;  // refused: the reply tells why
  if (!IsAcceptedLogin(reply)) {
    // An acceptance that names no user: nothing can be signed in as it, and
    // the server is not left holding a signed-in link.
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : the login reply accepts with uid %d: not used", kFun, reply.uid);
    m_ptr_chat_message_routines->DisconnectAndCancelRequests();
    return kMalformedReply;
  }

  LogonUserData record;
  (void)m_ptr_cache->GetCurrentLogonUserData(reply.uid, record);
  record.uid = reply.uid;
  record.username = user_name;
  record.keycodemd5 = password_digest;
  record.last_logon_datetime = platform::NowMillis();
  record.last_logon_time_text = TimeText(record.last_logon_datetime);
  record.if_auto_logon = false;
  record.companies = reply.company_list;
  m_ptr_cache->UpdateCurrentLogonUserData(record, true);
  m_ptr_chat_message_routines->SetOwnUid(reply.uid);
  m_ptr_background_thread_util->CreateUserFolders(reply.uid);
  if (!m_sptr_database_util->OpenUserDatabase(reply.uid)) {
    // Signed in at the server but unusable here: stay signed out, and close
    // the link so that nothing runs signed in at the server either.
    WriteLevelLog(LOG_LEVEL_ERROR, "%s : the database of uid %d could not be opened", kFun, reply.uid);
    m_ptr_chat_message_routines->DisconnectAndCancelRequests();
    return kUserDatabaseUnusable;
  }
  if (!reply.oss_session_bucket.empty() && !reply.oss_file_bucket.empty())
    m_ptr_background_thread_util->OssUtil()->SetBucketNames(reply.oss_file_bucket, reply.oss_session_bucket);
  m_ptr_chat_message_routines->SetLoginConnectionStatus(bussiness::CONNECTION_STATUS_ONLINE);
  m_ptr_background_thread_util->SignalNotificationStart();
  m_ptr_background_thread_util->SignalKeepAliveStart();
  return 0;
}

bool UIAdaptor::GetConfiguration(std::string& value, const std::string& key) {
  Trace("uiadaptor::UIAdaptor::GetConfiguration");
  std::shared_ptr<util::DatabaseUtil> store = util::DatabaseUtil::GetInstance();
  if (!store) return false;
  return store->GetConfiguration(key, &value);
}

namespace {

// The rows as stored: secret settings sealed for this user, never in clear.
bool StoreConfigurations(const std::vector<std::pair<std::string, std::string>>& settings, const char* caller) {
  std::shared_ptr<util::DatabaseUtil> store = util::DatabaseUtil::GetInstance();
  if (!store) return false;
  std::vector<std::pair<std::string, std::string>> rows = settings;
  for (auto& [key, value] : rows) {
    if (!IsSecretSetting(key) || value.empty()) continue;
    std::string sealed, why;
    if (!util::SealStoredSecret(SecretSettingBinding(key), value, &sealed, &why)) {
      WriteLevelLog(LOG_LEVEL_ERROR, "fun:%s, setting %s not stored: it cannot be sealed: %s", caller, key.c_str(),
                    why.c_str());
      return false;
    }
    value = std::move(sealed);
  }
  return store->WriteConfigurations(rows);
}

}  // namespace

bool UIAdaptor::SetConfiguration(const std::string& key, const std::string& value) {
  Trace("uiadaptor::UIAdaptor::SetConfiguration");
  return StoreConfigurations({{key, value}}, "uiadaptor::UIAdaptor::SetConfiguration");
}

bool UIAdaptor::SetConfigurations(const std::vector<std::pair<std::string, std::string>>& settings) {
  Trace("uiadaptor::UIAdaptor::SetConfigurations");
  return StoreConfigurations(settings, "uiadaptor::UIAdaptor::SetConfigurations");
}

bool UIAdaptor::GetConfigurationDefault(const std::string& key, std::string* value) {
  Trace("uiadaptor::UIAdaptor::GetConfigurationDefault");
  if (m_sptr_global_configration && m_sptr_global_configration->GetDefault(key, value)) return true;
  return InstallationSettingDefault(key, value) || bussiness::ConnectionTimingDefault(key, value);
}

namespace {

// An IPv4 address of 192.0.2.0/24, the range kept for documentation.
bool IsPlaceholderHost(const std::string& host) {
  if (host.compare(0, 8, "192.0.2.") != 0 || host.size() == 8 || host.size() > 11) return false;
  for (size_t i = 8; i < host.size(); ++i)
    if (host[i] < '0' || host[i] > '9') return false;
  return true;
}

// True when some host of the comma-separated list is neither empty nor a placeholder.
bool NamesARealHost(const std::string& hosts) {
  size_t start = 0;
  while (start <= hosts.size()) {
    const size_t comma = std::min(hosts.find(',', start), hosts.size());
    const std::string host = hosts.substr(start, comma - start);
    if (!host.empty() && !IsPlaceholderHost(host)) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

bool UIAdaptor::HasServerConfigured() {
  Trace("uiadaptor::UIAdaptor::HasServerConfigured");
  if (!m_sptr_database_util || !m_sptr_global_configration) return false;
  // Rows as stored, or the defaults the client would write: nothing is written here.
  const auto value = [&](const char* key) {
    std::string text;
    if (!m_sptr_database_util->GetConfiguration(key, &text)) (void)GetConfigurationDefault(key, &text);
    return text;
  };
  if (NamesARealHost(value(util::config_key::kServiceName))) return true;
  return value(util::config_key::kEnableGetServiceListFromServiceDistributor) == "1" &&
         NamesARealHost(value(util::config_key::kIpDistributorServiceName));
}

// ---- the local web bridge ----

void UIAdaptor::StartWebBridge() {
  m_web_bridge_started = true;
  (void)Websocket::Start(m_web_bridge_settings);
}

}  // namespace uiadaptor
