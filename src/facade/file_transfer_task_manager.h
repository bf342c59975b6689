// CFileTransferTaskManager: the UI side's list of file transfers. Each
// transfer is a task keyed by its FileTaskKey text; the manager turns the
// business layer's transfer events into the rows of the chat windows'
// transfer lists, runs each started task on a thread of its own, smooths the
// speed and removes ended tasks.
//
// Threads: the refresh thread exists while there are tasks (AddTask starts it
// when none runs; it ends itself when a round finds the list empty) and runs
// a round every 500 ms, handing each session's rows to the UI-update
// callback, in (id, type) order. Every started task has one thread for the
// whole transfer, running the task runner on its own copy of the task. All
// of them start through the manager's own CDelegateManager, which Shutdown
// joins. One mutex guards the list; neither callback is ever called with it
// held. The callbacks sit in CallbackSlots: replacing or clearing one waits
// for its calls in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/delegate_manager.h"
#include "facade/callback_slot.h"
#include "facade/transfer_records.h"

class CFileTransferTaskManager {
 public:
  using UiUpdate = void(int64_t session_id, int session_type, const std::vector<FileTransferListItem>& rows);
  using Runner = bool(const FileTransferTask& task);

  // The refresh thread's round period (ms).
  static constexpr int kRefreshPeriodMs = 500;

  CFileTransferTaskManager();
  // Shuts the threads down (see Shutdown) with the default limit.
  ~CFileTransferTaskManager();
  CFileTransferTaskManager(const CFileTransferTaskManager&) = delete;
  CFileTransferTaskManager& operator=(const CFileTransferTaskManager&) = delete;

  // Called with each session's rows, without the manager's lock; may block
  // (it hands the rows to the UI thread).
  CallbackSlot<UiUpdate> UiUpdateCallback;
  // Runs a started task on its thread; true when the transfer succeeded
  // (false ends the task).
  CallbackSlot<Runner> TaskRunner;

  // The UI resource folder the row icons are read from.
  void SetImageFolder(const std::wstring& folder);
  std::wstring GetImageFolder() const;

  // False when a task of that key exists (nothing started). An empty task id
  // becomes a random UUID. With start_now the task's thread starts with a
  // copy of the stored task; when it cannot start, the task ends and the
  // result is false.
  bool AddTask(const FileTransferTask& task, bool start_now);
  // State 2 and the task's thread; false when absent or when no thread could
  // be started (the task then ends: its row goes at the next round).
  bool StartTask(const std::wstring& key);
  // State 6; the next round reports the row removed and drops the task.
  bool EndTask(const std::wstring& key);
  // False when absent; true without change for an ended task (state 6).
  // Without replace_all only the transfer fields are taken and the content
  // kept; with it the whole item. The speed is smoothed either way. A report-
  // now item gives the task's row to the UI-update callback at once.
  bool UpdateTask(const std::wstring& key, const MessageDataItem& data, bool replace_all);
  bool GetTask(const std::wstring& key, FileTransferTask& task) const;
  bool GetKeyByTaskId(const std::wstring& task_id, std::wstring& key) const;
  bool IsKeyAbsent(const std::wstring& key) const;
  // True when no task has the text as its key or as its local path.
  bool IsKeyOrPathAbsent(const std::wstring& text) const;
  bool GetSessionTasks(int64_t session_id, int session_type, std::vector<FileTransferTask>& tasks) const;
  bool GetAllTasks(std::vector<FileTransferTask>& tasks) const;
  size_t GetTaskCount() const;
  // Forgets every task (their threads go on; after Shutdown none runs).
  void Clear();

  // The row of a transfer (the task id is the caller's to set). True.
  bool BuildListItem(const MessageDataItem& data, FileTransferListItem& item) const;
  // "hh:mm:ss", "99:99:99" from 100 hours on, "正在计算..." for 4294967295.
  static std::wstring FormatTimeLeft(uint32_t seconds);
  // The speed after an update from `old_data` to `new_data` (see the .cpp).
  static uint64_t SmoothedSpeed(const MessageDataItem& old_data, const MessageDataItem& new_data);
  // The speed after `elapsed_ms` without an update.
  static uint64_t DecayedSpeed(uint64_t speed, uint64_t elapsed_ms);

  // One refresh round at `now_ms` (the monotonic tick): decays, rows by
  // session, removal of ended tasks, then the callback per session. The
  // number of tasks left. The refresh thread runs it; tests call it too.
  size_t RunRefreshRound(uint64_t now_ms);

  // Whether the refresh thread runs (started and not yet ended by itself).
  bool IsRefreshRunning() const;

  // Quits and joins every thread of the manager within timeout_ms each time
  // (serving hand-overs meanwhile when `serving`, for the UI thread); the
  // number still running. No thread starts while it runs.
  int Shutdown(int timeout_ms, bool serving);

 private:
  struct TaskStart;
  static int RefreshThreadProc(void* object, int);
  static int TaskThreadProc(void* record, int);
  void RefreshLoop();
  // Both with mu_ held.
  bool StartRefreshLocked();
  bool StartTaskThreadLocked(const FileTransferTask& task);
  std::vector<FileTransferTask>::iterator FindLocked(const std::wstring& key);
  std::vector<FileTransferTask>::const_iterator FindLocked(const std::wstring& key) const;
  static void MakeRow(const MessageDataItem& data, const std::wstring& image_folder, FileTransferListItem& item);
  void Report(int64_t session_id, int session_type, const std::vector<FileTransferListItem>& rows);

  mutable std::mutex mu_;  // over the list; taken before the delegate manager's locks
  std::vector<FileTransferTask> tasks_;  // guarded by mu_, in insertion order
  std::wstring image_folder_;            // guarded by mu_
  bool refresh_running_ = false;         // guarded by mu_
  bool accepting_ = true;                // guarded by mu_: false while Shutdown joins
  CDelegateManager threads_;
};
