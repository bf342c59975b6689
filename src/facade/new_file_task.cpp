/*
 * Fills in the transfer task record for one file and derives its key; the task is neither
 * registered nor started here.
 */
#include "facade/new_file_task.h"

#include "common/ov_utils.h"
#include "facade/session_keys.h"
#include "platform/clock.h"

FileTransferTask MakeNewFileTask(int64_t session_id, int session_type, int direction, int way, int64_t peer_uid,
                                 const std::wstring& file_id, const std::wstring& local_path, uint64_t size) {
  FileTransferTask task;
  MessageDataItem& d = task.data;
  d.direction = direction;
  d.way = way;
  d.state = FILE_STATE_WAITING;
  d.msg_status = 5;
  d.total_size = size;
  d.msg_value = static_cast<int64_t>(size);
  d.content.id = session_id;
  d.content.session_type = session_type;
  d.content.sender_uid = peer_uid;
  d.content.content_kind = CONTENT_FILE;
  d.content.file_id = file_id;
  d.content.local_path = local_path;
  d.content.file_name = COvUtils::GetFileName(local_path);
  d.last_update = platform::TickMillis();
  // The key leaves out way and peer uid, so two tasks for one file id, session and direction share
  // it.
  task.key = FileTaskKey(session_id, session_type, direction, file_id).GetText();
  return task;
}
