// COvAPI's file transfers: the transfer events fed to the task manager, the
// task runner and the task operations of the window controllers.
#include <glog/logging.h>

#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/clock.h"
#include "platform/codepage/utf8.h"
#include "platform/threads/thread.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

// The direct sender's "the offer was turned to the object store": the
// transfer goes on there.
constexpr int kTurnedToObjectStore = -111;

// The key is made of session id, session type, direction and file id. The way is not part of it,
// so a task that TurnFileTransferToOffline moves to the object store is still found under the same
// key.
std::wstring TaskKeyOf(const MessageDataItem& item) {
  return FileTaskKey(item.content.id, item.content.session_type, item.direction, item.content.file_id).GetText();
}

// The session place of an adaptor call: a two-person session names the other
// person in the two-person place, every other one its session id.
void SessionPlaces(const MessageContentInfo& content, int* session_id, int* two_man_session_id) {
  // Exactly one of the two places is filled by the id and the other gets 0: id 42 of a two-person
  // session gives 0 and 42, id 42 of any other type gives 42 and 0.
  const bool two_person = content.session_type == SESSION_TYPE_TWO_PERSON;
  *session_id = two_person ? 0 : static_cast<int>(content.id);
  *two_man_session_id = two_person ? static_cast<int>(content.id) : 0;
}

}  // namespace

// Maps the state of a transfer event to one change in the task manager: waiting may add a task,
// progress updates it, an end state ends it. Other states change nothing, and the result is 0 on
// every path.
int COvAPI::OnFileTransferEvent(const MessageDataItem& item) {
  const std::wstring key = TaskKeyOf(item);
  switch (item.state) {
    case FILE_STATE_WAITING: {
      // The registered handler decides whether the offer becomes a task. Without a handler that
      // ran, or with its answer 0, no task is added.
      const SlotResult<int> answer = FileTransferRequestHandler.Call(item);
      if (!answer.ran || answer.value == 0) break;  // the offer times out on the sender's side
      FileTransferTask task;
      task.key = key;
      task.data = item;
      // A second offer with the key of an existing task is not an error for the caller: it only
      // leaves the warning.
      if (!file_tasks_.AddTask(task, false))
        LOG(WARNING) << "COvAPI::OnFileTransferEvent: a task " << platform::WideToUtf8(key) << " exists already";
      break;
    }
    // Both states just refresh the stored record, and the update's answer is ignored.
    case FILE_STATE_CONNECTED:
    case FILE_STATE_TRANSFERRING:
      (void)file_tasks_.UpdateTask(key, item, false);
      break;
    case FILE_STATE_FINISHED:
    case FILE_STATE_ENDED:
      (void)file_tasks_.EndTask(key);
      break;
    default:
      break;
  }
  return 0;
}

// Chooses one of four adaptor calls from direction and way and gives true only for the result 0.
// The address list, the session places and the texts are converted to the adaptor's types first.
bool COvAPI::RunFileTransferTask(const FileTransferTask& task) {
  const MessageDataItem& d = task.data;
  const MessageContentInfo& c = d.content;
  // Held until the method returns, so the use of the adaptor spans the whole transfer call below.
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  const int own = own_uid_.load();
  const std::string file_id = platform::WideToUtf8(c.file_id);
  const std::string path = platform::WideToUtf8(c.local_path);
  int session_id = 0, two_man = 0;
  SessionPlaces(c, &session_id, &two_man);
  // A direction and way that match no branch leave this -1, so the task counts as failed without
  // an adaptor call.
  int result = -1;
  if (d.direction == FILE_DIRECTION_SEND && d.way == FILE_WAY_OBJECT_STORE) {
    result = adaptor->SendFileThroughAliyun(own, session_id, two_man, d.msg_id, d.unsent_seq, file_id, path);
  } else if (d.direction == FILE_DIRECTION_SEND && d.way == FILE_WAY_DIRECT) {
    result = adaptor->SendFileToUidDirectly(own, static_cast<int>(c.id), file_id, path);
    // The transfer lives on at the object store, so the runner reports success; otherwise -111
    // would end below as a failed task.
    if (result == kTurnedToObjectStore) result = 0;
  } else if (d.direction == FILE_DIRECTION_RECEIVE && d.way == FILE_WAY_OBJECT_STORE) {
    // A download names the sender's uid first, where the upload above names the own uid.
    result = adaptor->GetFileThroughAliyun(static_cast<int>(c.sender_uid), session_id, two_man, d.msg_id,
                                           d.unsent_seq, static_cast<int64_t>(d.total_size), file_id, path);
  } else if (d.direction == FILE_DIRECTION_RECEIVE && d.way == FILE_WAY_DIRECT) {
    // Each peer address becomes a UTF-8 host and port pair in the same order; with no peer
    // addresses the adaptor gets an empty list.
    std::vector<uiadaptor::HostAddressData> addresses;
    for (const FileTransferPeerAddress& a : d.peer_addresses)
      addresses.push_back({platform::WideToUtf8(a.host), platform::WideToUtf8(a.port)});
    // For an accepted offer the file name field holds the offered MD5.
    result = adaptor->GetFileFromUidDirectly(own, static_cast<int>(c.sender_uid), addresses,
                                             static_cast<int64_t>(d.total_size), file_id, path,
                                             platform::WideToUtf8(c.file_name));
  }
  if (result != 0)
    LOG(INFO) << "COvAPI::RunFileTransferTask " << platform::WideToUtf8(task.key) << " ended with " << result;
  return result == 0;
}

bool COvAPI::StartFileTransferTask(const std::wstring& key) { return file_tasks_.StartTask(key); }

// Cancels in the adaptor first and ends the task only after a result of 0. When the key is
// unknown, the adaptor cannot be used or it refuses, the answer is false and the task is not ended
// here.
bool COvAPI::CancelFileTransferTask(const std::wstring& key) {
  FileTransferTask task;
  if (!file_tasks_.GetTask(key, task)) return false;
  int result = -1;
  if (!WithAdaptor([&](uiadaptor::UIAdaptor& a) {
        result = a.CancelFileTransfer(own_uid_.load(), platform::WideToUtf8(task.data.content.file_id));
      }))
    return false;
  if (result != 0) return false;
  (void)file_tasks_.EndTask(key);
  return true;
}

// Moves a direct send to the object store. A task already on the wanted way gives true without an
// adaptor call; besides that, only the change from direct to object store is accepted.
bool COvAPI::TurnFileTransferToOffline(const std::wstring& key, int way) {
  FileTransferTask task;
  if (!file_tasks_.GetTask(key, task)) return false;
  if (task.data.way == way) return true;
  if (task.data.way != FILE_WAY_DIRECT || way != FILE_WAY_OBJECT_STORE) return false;
  int result = -1;
  if (!WithAdaptor([&](uiadaptor::UIAdaptor& a) {
        result = a.TurnSendFileDirectlyToThoughAliyun(own_uid_.load(), platform::WideToUtf8(task.data.content.file_id));
      }))
    return false;
  if (result != 0) return false;
  // The stored record is changed only now that the adaptor has agreed, so a refusal leaves the
  // task as it was. The copy keeps the file and session fields and starts the progress afresh: a
  // task with 500 done goes back to 0 and to the waiting state.
  MessageDataItem d = task.data;
  d.direction = FILE_DIRECTION_SEND;
  d.way = FILE_WAY_OBJECT_STORE;
  d.state = FILE_STATE_WAITING;
  d.done = 0;
  d.speed = 0;
  d.last_update = platform::TickMillis();
  d.report_now = true;
  (void)file_tasks_.UpdateTask(key, d, false);
  return true;
}

bool COvAPI::GetFileTransferKeyByTaskId(const std::wstring& task_id, std::wstring& key) {
  return file_tasks_.GetKeyByTaskId(task_id, key);
}

bool COvAPI::GetFileTransferTask(const std::wstring& key, FileTransferTask& task) {
  return file_tasks_.GetTask(key, task);
}

bool COvAPI::UpdateFileTransferTask(const std::wstring& key, const MessageDataItem& item, bool replace_all) {
  return file_tasks_.UpdateTask(key, item, replace_all);
}

bool COvAPI::IsFileTransferTaskAbsent(const std::wstring& key_or_path) {
  return file_tasks_.IsKeyOrPathAbsent(key_or_path);
}

// Asks the adaptor to cancel each listed transfer but ends no task in the manager itself. The
// answer is true on every path, also when there is no task or no usable adaptor.
bool COvAPI::CloseAllFileTransferTask() {
  LOG(INFO) << "COvAPI::CloseAllFileTransferTask";
  std::vector<FileTransferTask> tasks;
  if (!file_tasks_.GetAllTasks(tasks)) return true;
  (void)WithAdaptor([&](uiadaptor::UIAdaptor& a) {
    for (const FileTransferTask& task : tasks)
      (void)a.CancelFileTransfer(own_uid_.load(), platform::WideToUtf8(task.data.content.file_id));
  });
  return true;
}

// Works on the adaptor its caller hands in rather than going through WithAdaptor, so
// StopTransferThreads can use it with the pointer it was given.
void COvAPI::CancelAllTransfers(uiadaptor::UIAdaptor& adaptor) {
  std::vector<FileTransferTask> tasks;
  if (!file_tasks_.GetAllTasks(tasks)) return;
  for (const FileTransferTask& task : tasks)
    (void)adaptor.CancelFileTransfer(own_uid_.load(), platform::WideToUtf8(task.data.content.file_id));
}

// Returns only when the task manager reports no running thread, however many rounds that takes.
// With 2 threads left after the first wait it logs, cancels, waits again, and goes on once the
// count is 0.
void COvAPI::StopTransferThreads(uiadaptor::UIAdaptor* adaptor) {
  const int limit = ShutdownWaitMs();
  // A calling thread that has a queue is reported to Shutdown as a serving one.
  const bool serving = platform::CurrentQueue() != nullptr;
  int left = file_tasks_.Shutdown(limit, serving);
  while (left > 0) {
    LOG(ERROR) << "COvAPI::Shutdown: " << left << " file-transfer thread(s) still running after " << limit
               << " ms; cancelling again and waiting";
    // The cancels are repeated before each further wait. A null adaptor leaves only the waiting.
    if (adaptor != nullptr) CancelAllTransfers(*adaptor);
    left = file_tasks_.Shutdown(limit, serving);
  }
  // The list is emptied after the loop because CancelAllTransfers reads its tasks from it in every
  // round.
  file_tasks_.Clear();  // no event reaches them any more
}
