// A new transfer task as a chat window (or the driver standing in for one)
// makes it: waiting, status 5, a file message of the session, keyed by its
// FileTaskKey, the start tick now.
#pragma once

#include <cstdint>
#include <string>

#include "facade/transfer_records.h"

FileTransferTask MakeNewFileTask(int64_t session_id, int session_type, int direction, int way, int64_t peer_uid,
                                 const std::wstring& file_id, const std::wstring& local_path, uint64_t size);
