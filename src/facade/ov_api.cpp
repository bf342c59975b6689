// COvAPI's life cycle: construction, Init, Shutdown, folders and getters.
#include "facade/ov_api.h"

#include <glog/logging.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/interface_trace.h"
#include "common/ui_log_manager.h"
#include "facade/recent_session_list.h"
#include "facade/session_data_store.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "uiadaptor/ui_adaptor.h"
#include "wire/wire_runtime.h"

namespace {

// A text that is a whole decimal integer, else 0.
int IntegerOf(const std::wstring& text) {
  if (text.empty()) return 0;
  wchar_t* end = nullptr;
  errno = 0;
  const long value = std::wcstol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != L'\0' || errno == ERANGE || value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int>(value);
}

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

// Adds the configuration row to `writes` only when it differs from the
// stored one; true when it was added.
bool AddIfChanged(std::vector<std::pair<std::string, std::string>>* writes, const std::string& key,
                  const std::string& value) {
  std::string stored;
  if (uiadaptor::UIAdaptor::GetConfiguration(stored, key) && stored == value) return false;
  writes->emplace_back(key, value);
  return true;
}

}  // namespace

COvAPI& COvAPI::GetInstance() {
  static COvAPI* instance = [] {
    COvAPI* api = new COvAPI();  // lives to process exit; see the destructor
    api->process_instance_ = true;
    return api;
  }();
  static struct Reaper {
    ~Reaper() { delete instance; }
  } reaper;
  return *instance;
}

COvAPI::COvAPI() {
  // The singletons used while this object ends are made first, so that they
  // end after it.
  (void)SessionDataStore::GetInstance();
  (void)CRecentSessionList::GetInstance();
  (void)CLogManager::Instance();
  file_tasks_.TaskRunner.Set([this](const FileTransferTask& task) { return RunFileTransferTask(task); });
}

COvAPI::COvAPI(const std::wstring& user_base_folder, const std::wstring& distributor_address,
               const std::wstring& distributor_port)
    : COvAPI() {
  if (!user_base_folder.empty()) Init(user_base_folder, distributor_address, distributor_port, false, false);
}

COvAPI::~COvAPI() {
  // Shutdown returns only once every thread of this object ended, so the
  // protocol-buffer runtime can go after it (only at process exit: objects
  // that tests make end while the process goes on).
  Shutdown();
  if (process_instance_) wire::ShutdownRuntime();
}

bool COvAPI::HasAdaptor() const {
  std::lock_guard<std::mutex> lock(gate_mu_);
  return m_pOvAPI != nullptr && gate_open_;
}

int COvAPI::ShutdownWaitMs() const {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(gate_mu_);
    if (m_pOvAPI != nullptr) uiadaptor::UIAdaptor::GetConfiguration(text, kFacadeShutdownWaitKey);
  }
  const int value = IntegerOf(platform::Utf8ToWide(text));
  return value > 0 ? value : kFacadeShutdownWaitDefaultMs;
}

bool COvAPI::StartLoops() {
  threads_started_.store(true);
  for (int i = 0; i < LOOP_COUNT; ++i) {
    if (loop_threads_[i].load() != 0 && platform::IsThreadAlive(loop_threads_[i].load())) continue;
    platform::ThreadId id = 0;
    CDelegate call{this, &COvAPI::LoopProc};
    if (m_SysDelegateManager.Invoke(call, i, true, &id, true) != 0) {
      LOG(ERROR) << "COvAPI::Init worker thread " << i << " could not be started";
      return false;
    }
    loop_threads_[i].store(id);
  }
  return true;
}

int COvAPI::Init(const std::wstring& user_base_folder, const std::wstring& distributor_address,
                 const std::wstring& distributor_port, bool enable_logging, bool enable_crash_report) {
  CInterfaceTrace trace("COvAPI::Init");
  std::lock_guard<std::mutex> life(lifecycle_mu_);
  {
    std::lock_guard<std::mutex> lock(gate_mu_);
    if (m_pOvAPI != nullptr) {
      LOG(INFO) << "COvAPI::Init Faild! code: 1";
      return 1;
    }
  }
  // Loops start only when none runs (a failed Init stopped them).
  if (!StartLoops()) {
    StopThreads("COvAPI::Init");
    return -1;
  }
  LOG(INFO) << "COvAPI::Init() Start work-threads finished!";
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    paths_[PATH_USER_BASE] = user_base_folder;
  }
  uiadaptor::UIAdaptor* adaptor = nullptr;
  try {
    const std::string folder = platform::WideToUtf8(user_base_folder);
    adaptor = new uiadaptor::UIAdaptor(folder, folder);
  } catch (const std::exception& e) {
    LOG(ERROR) << "m_pOvAPI = new uiadaptor::UIAdaptor() Faild! code: -1 (" << e.what() << ")";
    adaptor = nullptr;
  }
  if (adaptor == nullptr) {
    StopThreads("COvAPI::Init");
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(gate_mu_);
    m_pOvAPI = adaptor;
  }
  // Configuration the business layer reads when the adaptor starts, written
  // in this order and in one transaction (every sync of the store's file
  // counts at start-up; a first start writes all of them).
  std::vector<std::pair<std::string, std::string>> writes;
  if (!distributor_address.empty()) {
    if (AddIfChanged(&writes, "IP_DISTRIBUTOR_SERVICENAME", platform::WideToUtf8(distributor_address)))
      writes.emplace_back("LAST_UPDATE_SERVICE_LIST_TIME_STAMP", "0");
  }
  if (!distributor_port.empty())
    AddIfChanged(&writes, "IP_DISTRIBUTOR_SERVICEPORT", platform::WideToUtf8(distributor_port));
  AddIfChanged(&writes, "ENABLE_LOGGING", enable_logging ? "1" : "0");
  writes.emplace_back("ENABLE_LOGGING_TO_DEBUG_VIEW", "1");
  AddIfChanged(&writes, "ENABLE_WINDOWS_CRASH_EVENT", enable_crash_report ? "1" : "0");
  if (!uiadaptor::UIAdaptor::SetConfigurations(writes)) LOG(WARNING) << "COvAPI::Init: the configuration was not written";
  const std::wstring upgrade = platform::Utf8ToWide(adaptor->GetAppUpgradePath());
  uiadaptor::ClientInfo client;
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    paths_[PATH_UPGRADE] = upgrade;
    client.version = IntegerOf(version_.version_id);
  }
  client.platform = 0;
  client.os_version = OperatingSystemText();
  if (client.os_version.empty()) LOG(WARNING) << "GetVersionEx failed! code=" << errno;
  std::vector<uiadaptor::LogonUserData> users;
  adaptor->Init(client, users);
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    logon_users_ = std::move(users);
  }
  {
    std::lock_guard<std::mutex> lock(gate_mu_);
    gate_open_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(jobs_mu_);
    jobs_open_ = true;
  }
  adaptor->SetNotificationtMessage(&COvAPI::NotificationThunk);
  InstallThunkTarget(this);
  return 0;
}

void COvAPI::StopThreads(const char* why) {
  const int limit = ShutdownWaitMs();
  // A thread others may send to (the UI thread above all) serves what they
  // send while it joins them.
  const bool serving = platform::CurrentQueue() != nullptr;
  for (CDelegateManager* manager : {&m_DelegateManager, &m_SysDelegateManager}) {
    int left = serving ? manager->ShutdownServing(limit) : manager->Shutdown(limit);
    while (left > 0) {
      LOG(ERROR) << why << ": " << left << " thread(s) still running after " << limit << " ms; waiting again";
      left = serving ? manager->ShutdownServing(limit) : manager->Shutdown(limit);
    }
  }
  LOG(INFO) << "m_DelegateManager.Shutdown() Finished!";
  LOG(INFO) << "m_SysDelegateManager.Shutdown() Finished!";
  for (auto& id : loop_threads_) id.store(0);
  status_thread_.store(0);
  threads_started_.store(false);
}

void COvAPI::Shutdown() {
  CInterfaceTrace trace("COvAPI::Shutdown");
  std::lock_guard<std::mutex> life(lifecycle_mu_);
  // 1. No notification reaches this object any more; calls in flight end first.
  ClearThunkTarget(this);
  // 2. The gate: operations that need the adaptor fail from now on, and no
  // job thread starts after the join below.
  {
    std::lock_guard<std::mutex> lock(jobs_mu_);
    jobs_open_ = false;
  }
  uiadaptor::UIAdaptor* adaptor;
  {
    std::lock_guard<std::mutex> lock(gate_mu_);
    gate_open_ = false;
    adaptor = m_pOvAPI;
  }
  // Nothing started since the last Shutdown: nothing to stop (also at process
  // exit, when the calling thread's own records may be gone already).
  if (adaptor == nullptr && !threads_started_.load()) return;
  // 3. A running update download and every file task end before their next
  //    block (their threads hold adaptor uses that step 6 would wait for).
  if (adaptor != nullptr) {
    const std::wstring update_id = GetUpdateTransferId();
    if (!update_id.empty()) (void)adaptor->CancelFileTransfer(own_uid_.load(), platform::WideToUtf8(update_id));
    CancelAllTransfers(*adaptor);
  }
  // 4. Requests that wait on the network return at once.
  if (adaptor != nullptr) adaptor->CancelRequests();
  // 5. The loops, the status thread and every tracked thread (a sign-in
  // still running starts no status thread past this point).
  { std::lock_guard<std::mutex> barrier(status_start_mu_); }
  StopThreads("COvAPI::Shutdown");
  // The task threads after the loops, which feed them.
  StopTransferThreads(adaptor);
  if (adaptor == nullptr) return;
  // 6. Uses held by threads of others.
  const int limit = ShutdownWaitMs();
  {
    std::unique_lock<std::mutex> lock(gate_mu_);
    while (!gate_cv_.wait_for(lock, std::chrono::milliseconds(limit), [this] { return adaptor_uses_ == 0; }))
      LOG(ERROR) << "COvAPI::Shutdown: " << adaptor_uses_ << " call(s) still use the adaptor; waiting again";
  }
  // 7. Release and delete.
  LOG(INFO) << "m_pOvAPI->Release()";
  adaptor->Release();
  {
    std::lock_guard<std::mutex> lock(gate_mu_);
    m_pOvAPI = nullptr;
  }
  delete adaptor;
}

namespace {

struct JobRecord {
  COvAPI* api;
  std::function<void(COvAPI&)> job;
};

}  // namespace

int COvAPI::JobProc(void* record, int) {
  std::unique_ptr<JobRecord> job(static_cast<JobRecord*>(record));
  try {
    job->job(*job->api);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Exception: " << e.what() << ",fun:COvAPI::JobProc";
  }
  return 0;
}

bool COvAPI::StartJob(std::function<void(COvAPI&)> job) {
  auto record = std::make_unique<JobRecord>(JobRecord{this, std::move(job)});
  std::lock_guard<std::mutex> lock(jobs_mu_);
  if (!jobs_open_) return false;
  CDelegate call{record.get(), &COvAPI::JobProc};
  if (m_DelegateManager.Invoke(call, 0, true, nullptr, true) != 0) {
    LOG(WARNING) << "COvAPI::StartJob: no thread for the job";
    return false;
  }
  (void)record.release();  // the thread owns it now
  return true;
}

COvAPI::AdaptorUse::AdaptorUse(const COvAPI& api) : api_(api) {
  std::lock_guard<std::mutex> lock(api_.gate_mu_);
  if (!api_.gate_open_ || api_.m_pOvAPI == nullptr) return;
  adaptor_ = api_.m_pOvAPI;
  ++api_.adaptor_uses_;
}

COvAPI::AdaptorUse::~AdaptorUse() {
  if (adaptor_ == nullptr) return;
  std::lock_guard<std::mutex> lock(api_.gate_mu_);
  if (--api_.adaptor_uses_ == 0) api_.gate_cv_.notify_all();
}

void COvAPI::SetTempPath(const std::wstring& folder) {
  CInterfaceTrace trace("COvAPI::SetTempPath");
  try {
    const std::wstring cache = Join(folder, L"AppCache");
    const std::wstring head_icons = Join(cache, L"headicon");
    const std::wstring images = Join(cache, L"image");
    {
      std::lock_guard<std::mutex> lock(state_mu_);
      paths_[PATH_TEMP] = folder;
      paths_[PATH_APP_CACHE] = cache;
      paths_[PATH_TEMP_HEAD_ICON] = head_icons;
      paths_[PATH_TEMP_IMAGE] = images;
    }
    contact_cache_.SetDerivedIconFolder(head_icons);
    for (const std::wstring& path : {folder, head_icons, images, Join(cache, L"video"), Join(cache, L"audio"),
                                     Join(cache, L"other")}) {
      std::error_code ec;
      std::filesystem::create_directories(platform::WideToUtf8(path), ec);
      if (ec) LOG(WARNING) << "COvAPI::SetTempPath cannot create " << platform::WideToUtf8(path) << ": " << ec.message();
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "COvAPI::SetTempPath" << " exception catch." << e.what();
  }
}

void COvAPI::SetAppResourcePath(const std::wstring& folder) {
  CInterfaceTrace trace("COvAPI::SetAppResourcePath");
  {
    std::lock_guard<std::mutex> lock(state_mu_);
    paths_[PATH_RESOURCES] = folder;
  }
  // The rows' icons are the folder's file names appended.
  file_tasks_.SetImageFolder(folder.empty() || folder.back() == L'/' ? folder : folder + L"/");
}

void COvAPI::SetEmotionMap(const std::map<std::wstring, std::wstring>& emotions) {
  CInterfaceTrace trace("COvAPI::SetEmotionMap");
  std::lock_guard<std::mutex> lock(state_mu_);
  // The stored table is never handed out: a caller can only give back a
  // copy of it, which leaves it as it was.
  emotions_ = std::make_shared<const chat_content::EmotionTable>(emotions);
}

std::map<std::wstring, std::wstring> COvAPI::GetEmotionMap() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return emotions_ ? emotions_->entries() : std::map<std::wstring, std::wstring>();
}

void COvAPI::SetVersionInfo(const OvVersionInfo& info) {
  std::lock_guard<std::mutex> lock(state_mu_);
  version_ = info;
}

OvVersionInfo COvAPI::GetVersionInfo() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return version_;
}

std::wstring COvAPI::GetPath(unsigned index) const {
  if (index >= PATH_COUNT) return std::wstring();
  std::lock_guard<std::mutex> lock(state_mu_);
  return paths_[index];
}

void COvAPI::SetPath(unsigned index, const std::wstring& folder) {
  if (index >= PATH_COUNT) return;
  std::lock_guard<std::mutex> lock(state_mu_);
  paths_[index] = folder;
}

std::vector<int> COvAPI::GetCompanyIdList() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return company_ids_;
}
std::wstring COvAPI::GetAccount() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return account_;
}
std::wstring COvAPI::GetPassword() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return password_digest_;
}
std::wstring COvAPI::GetCompanyOaUrl() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return company_oa_url_;
}
std::vector<CompanyItem> COvAPI::GetCompanyList() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return companies_;
}
std::vector<uiadaptor::LogonUserData> COvAPI::GetLogonUsers() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return logon_users_;
}
uiadaptor::LoginRsp COvAPI::GetLoginReply() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return login_reply_;
}
int COvAPI::GetLogoutReason() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return logout_reason_;
}
std::wstring COvAPI::GetUpdateTransferId() const {
  std::lock_guard<std::mutex> lock(state_mu_);
  return update_transfer_id_;
}
void COvAPI::SetUpdateTransferId(const std::wstring& id) {
  std::lock_guard<std::mutex> lock(state_mu_);
  update_transfer_id_ = id;
}

platform::ThreadId COvAPI::GetWorkerThreadId(int which) const {
  if (which < 0 || which >= LOOP_COUNT) return 0;
  return loop_threads_[which].load();
}

std::string COvAPI::OperatingSystemText() {
  struct utsname name;
  if (uname(&name) != 0) return std::string();
  int major = 0, minor = 0, build = 0;
  if (std::sscanf(name.release, "%d.%d.%d", &major, &minor, &build) < 2) return std::string();
  char text[96];
  std::snprintf(text, sizeof text, "%d.%d Build %d Service Pack %d.%d", major, minor, build, 0, 0);
  return text;
}
