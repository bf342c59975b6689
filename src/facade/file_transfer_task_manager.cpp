// CFileTransferTaskManager: the list, its operations and its threads.
#include "facade/file_transfer_task_manager.h"

#include <glog/logging.h>

#include <chrono>
#include <exception>
#include <memory>

#include "common/ov_utils.h"
#include "platform/clock.h"
#include "platform/threads/message_queue.h"
#include "platform/threads/thread.h"

// What a task's thread is handed: its manager and its copy of the task.
struct CFileTransferTaskManager::TaskStart {
  // A plain pointer is enough because the manager's destructor does not return before its threads
  // have ended.
  CFileTransferTaskManager* manager;
  FileTransferTask task;
};

CFileTransferTaskManager::CFileTransferTaskManager() = default;

CFileTransferTaskManager::~CFileTransferTaskManager() {
  // The threads use this object through plain pointers, so destruction repeats the shutdown until
  // none is left, however long that takes. A calling thread with a message queue serves hand-overs
  // meanwhile; otherwise a callback waiting for this thread would never finish and the join would
  // wait for it in vain.
  int left = Shutdown(CDelegateManager::kDefaultShutdownTimeoutMs, platform::CurrentQueue() != nullptr);
  while (left > 0) {
    LOG(ERROR) << "CFileTransferTaskManager: " << left << " thread(s) still running; waiting again";
    left = Shutdown(CDelegateManager::kDefaultShutdownTimeoutMs, platform::CurrentQueue() != nullptr);
  }
}

void CFileTransferTaskManager::SetImageFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  image_folder_ = folder;
}

std::wstring CFileTransferTaskManager::GetImageFolder() const {
  std::lock_guard<std::mutex> lock(mu_);
  return image_folder_;
}

// The iterator is good only while mu_ stays held and the list is not changed, since an insertion
// or removal may move the tasks.
std::vector<FileTransferTask>::iterator CFileTransferTaskManager::FindLocked(const std::wstring& key) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
    if (it->key == key) return it;
  return tasks_.end();
}

std::vector<FileTransferTask>::const_iterator CFileTransferTaskManager::FindLocked(const std::wstring& key) const {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
    if (it->key == key) return it;
  return tasks_.end();
}

bool CFileTransferTaskManager::StartRefreshLocked() {
  // A running thread counts as success; during a shutdown no new one is started and the answer is
  // just whether the old one still runs.
  if (refresh_running_ || !accepting_) return refresh_running_;
  CDelegate call{this, &CFileTransferTaskManager::RefreshThreadProc};
  if (threads_.Invoke(call, 0, true, nullptr, true) != 0) {
    LOG(ERROR) << "CFileTransferTaskManager: the refresh thread could not be started";
    return false;
  }
  // Setting the flag after the start is sound because the caller holds mu_: the new thread needs
  // that mutex for its first round and so cannot clear the flag before it is set here.
  refresh_running_ = true;
  return true;
}

bool CFileTransferTaskManager::StartTaskThreadLocked(const FileTransferTask& task) {
  if (!accepting_) return false;
  // The record holds its own copy of the task, so the thread does not depend on the list. Until
  // Invoke succeeds the unique_ptr owns it and frees it on failure; afterwards the thread may
  // already have deleted it, so it must not be touched here.
  auto start = std::make_unique<TaskStart>(TaskStart{this, task});
  CDelegate call{start.get(), &CFileTransferTaskManager::TaskThreadProc};
  if (threads_.Invoke(call, 0, true, nullptr, true) != 0) return false;
  (void)start.release();  // the thread frees it
  return true;
}

bool CFileTransferTaskManager::AddTask(const FileTransferTask& task, bool start_now) {
  std::lock_guard<std::mutex> lock(mu_);
  // A false result has two meanings: here the list is unchanged, while after a failed thread start
  // below the new task is in the list as ended until the next round.
  if (FindLocked(task.key) != tasks_.end()) return false;
  tasks_.push_back(task);
  FileTransferTask& stored = tasks_.back();
  // The id is set before the thread starts, so that the runner's copy carries it too; a refresh
  // round makes no row for a task without one.
  if (stored.task_id.empty()) stored.task_id = COvUtils::CreateUuid(L"", true);
  (void)StartRefreshLocked();  // when it cannot start, the next AddTask tries again
  if (start_now && !StartTaskThreadLocked(stored)) {
    LOG(ERROR) << "CFileTransferTaskManager::AddTask: no thread for the task; it ends";
    stored.data.state = FILE_STATE_ENDED;
    return false;
  }
  return true;
}

bool CFileTransferTaskManager::StartTask(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = FindLocked(key);
  if (it == tasks_.end()) return false;
  // The state changes before the thread gets its copy, so the runner sees the task as connected.
  it->data.state = FILE_STATE_CONNECTED;
  if (!StartTaskThreadLocked(*it)) {
    LOG(ERROR) << "CFileTransferTaskManager::StartTask: no thread for the task; it ends";
    it->data.state = FILE_STATE_ENDED;
    return false;
  }
  return true;
}

bool CFileTransferTaskManager::EndTask(const std::wstring& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = FindLocked(key);
  if (it == tasks_.end()) return false;
  // Only the mark is set: the task's thread is not stopped. The task stays in the list until
  // RunRefreshRound has made its removal row.
  it->data.state = FILE_STATE_ENDED;
  return true;
}

// The list is changed and the row built under the lock, then the row is reported from local copies
// after the lock is released.
bool CFileTransferTaskManager::UpdateTask(const std::wstring& key, const MessageDataItem& data, bool replace_all) {
  FileTransferListItem row;
  int64_t session_id = 0;
  int session_type = 0;
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = FindLocked(key);
    if (it == tasks_.end()) return false;
    // The ended state is final: a late progress event from a thread still running cannot bring the
    // transfer back.
    if (it->data.state == FILE_STATE_ENDED) return true;
    MessageDataItem& d = it->data;
    // Computed before the stored item is overwritten, because it needs the old byte count, update
    // time and speed.
    const uint64_t speed = SmoothedSpeed(d, data);
    if (replace_all) {
      d = data;
    } else {
      d.direction = data.direction;
      d.way = data.way;
      d.state = data.state;
      d.total_size = data.total_size;
      d.done = data.done;
      d.peer_addresses = data.peer_addresses;
      d.msg_id = data.msg_id;
      d.unsent_seq = data.unsent_seq;
      d.local_id = data.local_id;
      d.msg_value = data.msg_value;
      d.msg_status = data.msg_status;
      d.last_update = data.last_update;
    }
    // Stored after the copy, since replacing the whole item also brings in the caller's speed.
    d.speed = speed;
    if (data.report_now && UiUpdateCallback.IsSet()) {
      row.task_id = it->task_id;
      MakeRow(d, image_folder_, row);
      session_id = d.content.id;
      session_type = d.content.session_type;
      report = true;
    }
  }
  // The callback may block on the UI thread, and that thread may itself be waiting for mu_;
  // calling it under the lock could deadlock both.
  if (report) Report(session_id, session_type, {row});
  return true;
}

bool CFileTransferTaskManager::GetTask(const std::wstring& key, FileTransferTask& task) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = FindLocked(key);
  if (it == tasks_.end()) return false;
  task = *it;
  return true;
}

bool CFileTransferTaskManager::GetKeyByTaskId(const std::wstring& task_id, std::wstring& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const FileTransferTask& task : tasks_) {
    if (task.task_id != task_id) continue;
    key = task.key;
    return true;
  }
  return false;
}

bool CFileTransferTaskManager::IsKeyAbsent(const std::wstring& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  return FindLocked(key) == tasks_.end();
}

bool CFileTransferTaskManager::IsKeyOrPathAbsent(const std::wstring& text) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const FileTransferTask& task : tasks_)
    if (task.key == text || task.data.content.local_path == text) return false;
  return true;
}

bool CFileTransferTaskManager::GetSessionTasks(int64_t session_id, int session_type,
                                               std::vector<FileTransferTask>& tasks) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Cleared first, so a session without tasks leaves an empty list along with the false result.
  tasks.clear();
  for (const FileTransferTask& task : tasks_)
    if (task.data.content.id == session_id && task.data.content.session_type == session_type) tasks.push_back(task);
  return !tasks.empty();
}

bool CFileTransferTaskManager::GetAllTasks(std::vector<FileTransferTask>& tasks) const {
  std::lock_guard<std::mutex> lock(mu_);
  tasks = tasks_;
  return !tasks.empty();
}

size_t CFileTransferTaskManager::GetTaskCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tasks_.size();
}

void CFileTransferTaskManager::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  // No removal rows are reported for the dropped tasks. The refresh thread finds the list empty
  // and ends, and later updates from running transfers return false.
  tasks_.clear();
}

bool CFileTransferTaskManager::IsRefreshRunning() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refresh_running_;
}

void CFileTransferTaskManager::Report(int64_t session_id, int session_type,
                                      const std::vector<FileTransferListItem>& rows) {
  (void)UiUpdateCallback.Call(session_id, session_type, rows);
}

size_t CFileTransferTaskManager::RunRefreshRound(uint64_t now_ms) {
  std::map<std::pair<int64_t, int>, std::vector<FileTransferListItem>> rows;
  size_t left;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Read once, so all tasks of a round are treated alike. Without a callback no speed decays and
    // no row is made, but ended tasks are still removed.
    const bool reporting = UiUpdateCallback.IsSet();
    for (FileTransferTask& task : tasks_) {
      if (task.task_id.empty() || !reporting) continue;
      MessageDataItem& d = task.data;
      // A last update after the round's now (another thread's fresh stamp) is no pause.
      const uint64_t elapsed = now_ms > d.last_update ? now_ms - d.last_update : 0;
      // The result is stored back, so the decay compounds from round to round while the pause
      // lasts.
      d.speed = DecayedSpeed(d.speed, elapsed);
      FileTransferListItem row;
      row.task_id = task.task_id;
      MakeRow(d, image_folder_, row);
      rows[{d.content.id, d.content.session_type}].push_back(std::move(row));
    }
    // Removal is a pass of its own after the rows, so that an ended task gets its removal row
    // before it disappears; erasing inside the loop above would invalidate its iteration.
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->data.state == FILE_STATE_FINISHED || it->data.state == FILE_STATE_ENDED) {
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
    left = tasks_.size();
  }
  // The rows are copies, so they can be handed over without the lock.
  for (const auto& [session, list] : rows) Report(session.first, session.second, list);
  return left;
}

int CFileTransferTaskManager::RefreshThreadProc(void* object, int) {
  static_cast<CFileTransferTaskManager*>(object)->RefreshLoop();
  return 0;
}

void CFileTransferTaskManager::RefreshLoop() {
  platform::MessageQueue* queue = platform::CurrentQueue();
  for (;;) {
    // An exception costs one round only; escaping, it would leave refresh_running_ set with no
    // thread behind it.
    try {
      (void)RunRefreshRound(platform::TickMillis());
    } catch (const std::exception& e) {
      LOG(ERROR) << "Exception: " << e.what() << ",fun:CFileTransferTaskManager::RefreshThreadProc";
    }
    {
      // The end is decided under the lock, so that an AddTask either sees
      // this thread running or starts the next one.
      std::lock_guard<std::mutex> lock(mu_);
      if (tasks_.empty()) {
        refresh_running_ = false;
        return;
      }
    }
    // A timed wait on the own queue: the quit of Shutdown ends it at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRefreshPeriodMs);
    // Other messages are taken and dropped, and the wait goes on for the rest of the period, so
    // they cannot make rounds come early.
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // Rounded up: with 0.4 ms left the wait is 1 ms, where rounding down would give 0 and spin
      // until the deadline.
      const int wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
      platform::Message message;
      const platform::MessageQueue::GetResult got = queue ? queue->Get(&message, wait)
                                                          : platform::MessageQueue::GetResult::kClosed;
      if (got == platform::MessageQueue::GetResult::kQuit || got == platform::MessageQueue::GetResult::kClosed) {
        // Tasks may still be in the list here; with the flag cleared, the next AddTask starts a
        // new refresh thread for them too.
        std::lock_guard<std::mutex> lock(mu_);
        refresh_running_ = false;
        return;
      }
      if (got == platform::MessageQueue::GetResult::kTimeout) break;
    }
  }
}

int CFileTransferTaskManager::TaskThreadProc(void* record, int) {
  if (record == nullptr) return -1;
  // Takes over the record that StartTaskThreadLocked released, so it is freed on each path from
  // here.
  std::unique_ptr<TaskStart> start(static_cast<TaskStart*>(record));
  CFileTransferTaskManager* manager = start->manager;
  const FileTransferTask task = std::move(start->task);
  start.reset();
  const SlotResult<bool> result = manager->TaskRunner.Call(task);
  // Without a runner nothing was tried and the task keeps its state. After a success its final
  // state has to come through UpdateTask.
  if (result.ran && !result.value) (void)manager->EndTask(task.key);
  return 0;
}

int CFileTransferTaskManager::Shutdown(int timeout_ms, bool serving) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set before the join, so that no thread can start behind it. The lock is then released,
    // because the threads being joined need it to finish their rounds or end their tasks.
    accepting_ = false;
  }
  const int left = serving ? threads_.ShutdownServing(timeout_ms) : threads_.Shutdown(timeout_ms);
  std::lock_guard<std::mutex> lock(mu_);
  // The manager can be used again afterwards, even when the time ran out and threads are left; the
  // tasks themselves stay in the list.
  accepting_ = true;
  return left;
}
