#include "common/ui_log_manager.h"

#include "common/ov_utils.h"
#include "platform/fs/private_folder.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string ToUtf8(const std::wstring& text) { return COvUtils::WideToNarrow(text, COvUtils::kSystemCodePage); }
std::wstring FromUtf8(const std::string& text) { return COvUtils::NarrowToWide(text, COvUtils::kSystemCodePage); }
}  // namespace

CLogManager& CLogManager::Instance() {
  static CLogManager instance;
  return instance;
}

CLogManager::CLogManager() {
  if (!google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("");
  // Until a log folder is set, no severity has a file: glog's default would
  // put readable files of names and ids into the system's temporary folder.
  FLAGS_logfile_mode = 0600;
  for (google::LogSeverity s : {google::GLOG_INFO, google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
    google::SetLogDestination(s, "");
}

CLogManager::~CLogManager() {
  if (google::IsGoogleLoggingInitialized()) google::ShutdownGoogleLogging();
}

void CLogManager::SetLogPath(const std::wstring& folder) {
  log_folder_ = folder;
  const std::string destination = ToUtf8(folder + L"/" + name_prefix_);
  google::SetLogDestination(google::GLOG_INFO, destination.c_str());
  // Every line also lands in the INFO file; no severity gets files of its own
  // (they would go to the system's temporary folder), and no symlinks.
  for (google::LogSeverity s : {google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
    google::SetLogDestination(s, "");
  for (google::LogSeverity s : {google::GLOG_INFO, google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
    google::SetLogSymlink(s, "");
  writes_files_.store(true);
}

bool CLogManager::InfoLinesAreWritten() {
  if (FLAGS_minloglevel > google::GLOG_INFO) return false;
  if (FLAGS_logtostderr || FLAGS_alsologtostderr || FLAGS_stderrthreshold <= google::GLOG_INFO) return true;
  return Instance().writes_files_.load(std::memory_order_relaxed);
}

bool CLogManager::CompareWriteTime(const LogFileEntry& a, const LogFileEntry& b) {
  if (a.write_time.tv_sec != b.write_time.tv_sec) return a.write_time.tv_sec < b.write_time.tv_sec;
  return a.write_time.tv_nsec < b.write_time.tv_nsec;
}

int CLogManager::FindOldestLogFile(const std::wstring& folder, const std::wstring& prefix,
                                   std::wstring* oldest) {
  const std::string dir = ToUtf8(folder);
  const std::string start = ToUtf8(prefix);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, start.size(), start) != 0) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;  // folders are skipped
    names.push_back(name);
  }
  if (ec && names.empty()) return 0;
  std::sort(names.begin(), names.end());  // a stable listing order for equal times
  std::vector<LogFileEntry> entries;
  for (const std::string& name : names) {
    const std::string path = (fs::path(dir) / name).string();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    entries.push_back({FromUtf8(path), st.st_mtim});
  }
  std::stable_sort(entries.begin(), entries.end(), CompareWriteTime);
  if (!entries.empty()) *oldest = entries.front().path;
  return static_cast<int>(entries.size());
}

void CLogManager::CleanLogFiles() {
  std::wstring oldest;
  if (FindOldestLogFile(log_folder_, name_prefix_, &oldest) > 19) {
    std::error_code ec;
    fs::remove(ToUtf8(oldest), ec);  // a file that cannot be deleted stays
  }
}

void SetUpUiLog(const std::wstring& data_folder, const std::wstring& version_name, bool log_to_files) {
  const std::wstring folder = data_folder + L"/log/" + version_name;
  // The log holds names and message ids: folders and files for this user only.
  // A failure shows as lines glog drops.
  (void)platform::MakePrivateFolders(ToUtf8(folder));
  CLogManager& manager = CLogManager::Instance();
  google::SetStderrLogging(google::GLOG_INFO);
  FLAGS_logfile_mode = 0600;
  FLAGS_stop_logging_if_full_disk = true;
  FLAGS_logtostderr = !log_to_files;
  manager.SetNamePrefix(L"ORV_");
  manager.SetLogPath(folder);
  FLAGS_max_log_size = 60;
  FLAGS_logbufsecs = 0;
  manager.CleanLogFiles();
  LOG(INFO) << "CLogManager Initization Finished!";
}
