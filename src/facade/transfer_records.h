// File-transfer records of the UI side: which content of which session a
// transfer carries, the state of a transfer, the tasks of the task manager,
// the rows of a chat window's transfer list and the image update a finished
// download gives a chat window. Plain copyable values with wide texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Content kinds of a download or transfer.
enum ContentKind {
  CONTENT_IMAGE = 2,
  CONTENT_VOICE = 3,
  CONTENT_OTHER = 4,
  CONTENT_FILE = 5,
  CONTENT_HEAD_ICON = 6,
};

// Which content of which session.
struct MessageContentInfo {
  int64_t id = 0;            // the session identity's id (the peer's uid in a two-person session)
  int session_type = 0;
  int thumbnail_wanted = 0;  // 1 for an image download the chat display queued
  int64_t sender_uid = 0;    // the user who offered the file (direct offers), the store uid of a download
  int content_kind = 0;      // ContentKind
  std::wstring file_id;      // the object-store URL; for images the image id
  std::wstring local_path;   // where the file is or will be here
  std::wstring file_name;    // the file's original name, shown by a file card
};

// Ways of a transfer.
enum FileTransferWay {
  FILE_WAY_OBJECT_STORE = 1,  // an offline transfer through the cloud object store
  FILE_WAY_DIRECT = 2,        // directly to the peer
  FILE_WAY_OTHER = 3,
};

// States of a transfer.
enum FileTransferState {
  FILE_STATE_WAITING = 1,      // offer made or received
  FILE_STATE_CONNECTED = 2,    // connection established (or target chosen)
  FILE_STATE_TRANSFERRING = 3,
  FILE_STATE_FINISHED = 5,
  FILE_STATE_ENDED = 6,        // failed or ended
};

// A peer's service address of a direct offer.
struct FileTransferPeerAddress {
  std::wstring host;
  std::wstring port;
};

// The state of one transfer.
struct MessageDataItem {
  uint64_t total_size = 0;  // bytes of the file
  uint64_t done = 0;        // bytes transferred so far
  uint64_t speed = 0;       // bytes per second, smoothed
  int direction = 0;        // FileTransferDirectionCode: 1 sending, 2 receiving, 3 other
  int way = 0;              // FileTransferWay
  int state = 0;            // FileTransferState; file cards of stored messages also 6 to 10
  MessageContentInfo content;
  // The chat message that carries the file.
  int msg_id = 0;           // its server id
  int unsent_seq = 0;       // its local sequence before the server numbered it
  std::wstring local_id;    // its local id ("msg-%d-%d")
  int64_t msg_value = 0;    // its value: the file size for file messages
  int msg_status = 0;       // its status: 1 sending, 2 failed, 3 done; 5 for a window's new task
  std::vector<FileTransferPeerAddress> peer_addresses;  // a direct offer's sender addresses
  uint64_t last_update = 0;  // ms tick when the event was converted
  bool report_now = false;   // the change must reach the list at once (not plain progress)
};

// One task of the task manager, keyed by its FileTaskKey text.
struct FileTransferTask {
  std::wstring key;
  std::wstring task_id;  // a UUID text naming the task in the chat display's commands
  std::wstring text;     // carried, unused
  int number = 0;        // carried, unused
  MessageDataItem data;
};

// A button of a transfer-list row, and the command it fires.
struct FileTransferListButton {
  std::wstring caption;
  std::wstring command;  // "recvfile", "recvfileex", "sendoffline", "cancle"
};

// Row operations of the transfer list.
enum FileTransferListOperation {
  FILE_LIST_REMOVE = 3,
  FILE_LIST_ADD_OR_UPDATE = 4,
};

// One row of a chat window's file-transfer list.
struct FileTransferListItem {
  std::wstring task_id;
  std::wstring icon;            // the UI resource folder and "file_icon_common.png"
  std::wstring direction_icon;  // "file_send.png" or "file_recv.png"
  std::wstring title;           // the shortened file name and the size
  std::wstring local_path;
  std::wstring status;
  double progress = 0.0;        // 0 to 1
  std::vector<FileTransferListButton> buttons;
  int operation = FILE_LIST_ADD_OR_UPDATE;
};

// A picture of a chat window to show anew once its download ended.
struct ImageUpdateItem {
  int kind = CONTENT_IMAGE;
  std::wstring file_id;       // the image id
  std::wstring local_path;    // the downloaded original
  std::wstring display_path;  // the thumbnail, or the failed-image picture
};
