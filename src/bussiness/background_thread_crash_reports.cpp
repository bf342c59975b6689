// The crash-report pass: once per run, after a delay that keeps it out of the
// start-up, the old backup archives of web-edited documents are removed and
// each crash dump of an earlier run is packed and sent to the crash-collection
// store with that store's own credentials (never the user's token).
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "common/code_page.h"
#include "common/log_manager.h"
#include "common/time_text.h"
#include "common/zip_folder.h"
#include "store/aliyun_oss_util.h"

namespace bussiness {
namespace {

namespace fs = std::filesystem;

constexpr int kUploadTries = 3;

// Regular files only: a link is not followed into another folder.
bool IsPlainFile(const fs::directory_entry& entry) {
  std::error_code ec;
  return fs::is_regular_file(entry.symlink_status(ec));
}

// The entries of a folder in listing order; empty when it cannot be read.
std::vector<fs::directory_entry> ListFolder(const std::string& folder) {
  std::vector<fs::directory_entry> list;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) list.push_back(*it);
  return list;
}

}  // namespace

int64_t OldBackupLimit(int64_t today) {
  const int64_t year = today / 10000, month = today / 100 % 100, day = today % 100;
  return month <= 1 ? (year - 1) * 10000 + 1200 + day : today - 100;
}

void BackgroundThreadUtil::CleanOldFiles(const std::string& folder) {
  static const char* kFun = "bussiness::BackgroundThreadUtil::CleanOldFiles";
  const int64_t limit = OldBackupLimit(GetTodayDateNumber());
  const std::string local = util::Utf8ToAnsiCopy(folder);
  std::error_code ec;
  if (!fs::is_directory(local, ec)) return;
  for (const fs::directory_entry& entry : ListFolder(local)) {
    if (IsStopRequested()) return;
    if (!IsPlainFile(entry)) continue;
    const std::string path = entry.path().string();
    WriteLevelLog(LOG_LEVEL_INFO, "fun:%s : web edit file %s....", kFun, path.c_str());
    if (entry.path().extension() != ".zip") continue;
    if (GetDateNumberFromName(entry.path().filename().string()) < limit) (void)fs::remove(entry.path(), ec);
  }
}

void BackgroundThreadUtil::CleanOldWebEditBackups(int uid) {
  CleanOldFiles(GetWebFileUploadBackupPath(uid));
  CleanOldFiles(GetWebFileDownloadBackupPath(uid));
}

void BackgroundThreadUtil::WindowsCrashReportThread() {
  static const char* kFun = "bussiness::BackgroundThreadUtil::WindowsCrashReportThread";
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread start", kFun);
  try {
    {
      // Held for the wait only: Release takes it to wake the thread, and must
      // not wait behind an upload.
      std::unique_lock<std::mutex> lock(m_windows_crash_report_mutex);
      m_windows_crash_report_condition.wait_for(lock, std::chrono::milliseconds(m_timings.crash_report_delay_ms),
                                                [&] { return IsStopRequested(); });
    }
    WriteLevelLog(LOG_LEVEL_INFO, "fun:%s :  wake up", kFun);
    if (IsStopRequested()) {
      WriteLevelLog(LOG_LEVEL_INFO, "fun:%s :  stopped", kFun);
      return;
    }
    CleanOldWebEditBackups(OwnUid());
    WriteLevelLog(LOG_LEVEL_INFO, "fun:%s : wake up collect windows crash report....", kFun);
    const std::string folder = util::Utf8ToAnsiCopy(GetDumpPath());
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      WriteLevelLog(LOG_LEVEL_INFO, "fun:%s : path %s, not existed, go exit....", kFun, folder.c_str());
      WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kFun);
      return;
    }
    WriteLevelLog(LOG_LEVEL_INFO, "fun:%s : path %s, go process....", kFun, folder.c_str());
    const util::OssClientSettings& settings = m_ptr_oss_util->Settings();
    const bool can_upload = !settings.crash_access_key_id.empty() && !settings.crash_access_key_secret.empty();
    bool warned = false;
    for (const fs::directory_entry& entry : ListFolder(folder)) {
      if (IsStopRequested()) break;
      if (!IsPlainFile(entry)) continue;
      const std::string dump = entry.path().string();
      WriteLevelLog(LOG_LEVEL_INFO, "fun:%s : report crash file %s....", kFun, dump.c_str());
      if (entry.path().extension() != ".dmp") continue;
      if (!can_upload) {
        // Nothing is packed that could not be sent; the dumps wait for a run
        // with the store's credentials.
        if (!warned)
          WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s the crash-report store's credentials are not set; no dump is sent",
                        kFun);
        warned = true;
        continue;
      }
      const std::string archive = dump + ".zip";
      if (util::ZipFolder(util::ZipSourcePath(dump), util::ZipArchivePath(archive)) != util::kZipOk) {
        WriteLevelLog(LOG_LEVEL_WARNING, "fun:%s : %s could not be packed", kFun, dump.c_str());
        continue;
      }
      std::string object = entry.path().filename().string() + ".zip";
      util::AnsiToUtf8InPlace(object);
      bool sent = false;
      for (int i = 0; i < kUploadTries && !sent; ++i) {
        if (i > 0 && !PauseUnlessStopped(m_timings.crash_upload_retry_pause_ms)) break;
        sent = m_ptr_oss_util->AliyunUploadDumpfile(GetReleaseVersion(), archive, object);
      }
      if (sent) {
        (void)fs::remove(entry.path(), ec);
        (void)fs::remove(archive, ec);
      }
    }
    WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kFun);
  } catch (const std::exception& e) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception: %s,fun:%s", e.what(), kFun);
  } catch (...) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", kFun);
  }
}

}  // namespace bussiness
