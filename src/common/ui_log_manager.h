// CLogManager: owner of the UI side's log (glog). One instance per process,
// created on first use; it starts glog and shuts it down at process exit.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

class CLogManager {
 public:
  struct LogFileEntry {
    std::wstring path;
    struct timespec write_time;
  };

  // The single instance; its creation starts glog.
  static CLogManager& Instance();

  CLogManager(const CLogManager&) = delete;
  CLogManager& operator=(const CLogManager&) = delete;

  void SetNamePrefix(const std::wstring& prefix) { name_prefix_ = prefix; }
  const std::wstring& NamePrefix() const { return name_prefix_; }
  const std::wstring& LogPath() const { return log_folder_; }

  // Stores the folder and makes "<folder>/<prefix>" the destination of the
  // log files (lines of every severity go into the one file).
  void SetLogPath(const std::wstring& folder);

  // True when an INFO line reaches a log file or standard error; a line
  // that would go nowhere need not be formatted.
  static bool InfoLinesAreWritten();

  // Deletes the single oldest log file when more than 19 carry the prefix.
  void CleanLogFiles();

  // Counts the plain files in `folder` whose names start with `prefix`;
  // when the count is not 0, `oldest` gets the full path of the one written
  // earliest (equal times: the first in name order). An unreadable folder
  // gives 0 and leaves `oldest` alone.
  static int FindOldestLogFile(const std::wstring& folder, const std::wstring& prefix,
                               std::wstring* oldest);

  // True when `a` was last written strictly earlier than `b`.
  static bool CompareWriteTime(const LogFileEntry& a, const LogFileEntry& b);

 private:
  CLogManager();
  ~CLogManager();

  std::wstring name_prefix_;
  std::wstring log_folder_;
  std::atomic<bool> writes_files_{false};  // SetLogPath gave glog a file destination
};

// The start-up set-up of the UI log, done once by the application object
// before anything else is logged: the folder <data folder>/log/<version name>
// is created, glog writes files there (named "ORV_...") only when
// `log_to_files` (the LOG setting is 1), with 60 MB per file and no
// buffering; the oldest file is removed when more than 19 exist.
void SetUpUiLog(const std::wstring& data_folder, const std::wstring& version_name, bool log_to_files);
