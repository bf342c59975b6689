// The in-memory form of one chat message, and the checks through which every
// message type, sending status and session type read from the wire or the
// store passes.
#pragma once

#include <cstdint>
#include <string>

#include "records/message_content.h"

namespace uiadaptor {

// Value semantics: a copy copies every field; the content list is copied as a
// list of shared pointers, so copies share their content items.
struct MsgData {
  int session_id = 0;          // server id; 0 while a one-to-one session has none yet
  int two_man_session_id = 0;  // local key of a one-to-one session (the peer's uid)
  int session_type = 1;        // 1 one-to-one, 2 multi-person, 3, 4
  int msg_type = 1;            // see util::CheckMessageType
  std::string msg_body;        // stored and transmitted text (UTF-8)
  std::string msg_time_text;   // display label of msg_update_time
  int64_t msg_update_time = 0; // milliseconds since 1970-01-01 UTC
  int msg_id = 0;
  int msg_unsent_seq = 0;      // 0 once the server numbered the message
  int msg_from_uid = 0;
  MessageContentList contents;
  bool msg_may_has_miss_msg_before = false;
  int operation_type = 0;      // 0 insert, 1 update, 2 delete
  int sending_status = 0;      // see util::CheckSendingStatus
  int media_transfer_progress = 0;  // 100 when every media item was transferred
  int previous_msg_id_of_this_session_in_server = 0;
  int pre_msg_id = 0;          // key under which the record is stored now
  int pre_msg_unsent_seq = 0;
  bool if_file_continues_upload = false;
};

// Message types.
enum MessageTypeCode {
  MSG_TYPE_UNKNOWN = 0,
  MSG_TYPE_TEXT = 1,
  MSG_TYPE_VOICE = 2,
  MSG_TYPE_VIDEO = 3,
  MSG_TYPE_IMAGE = 4,
  MSG_TYPE_FILE = 5,
  MSG_TYPE_MULTIPLE = 6,
  MSG_TYPE_SESSION_CREATED = 10,
  MSG_TYPE_MEMBERS_JOINED = 11,
  MSG_TYPE_MEMBERS_LEFT = 12,
  MSG_TYPE_SESSION_RENAMED = 13,
  MSG_TYPE_NOTICE = 20,
  MSG_TYPE_DIRECT_FILE = 100,
};

// Sending and file-transfer states.
enum SendingStatusCode {
  SENDING_STATUS_NONE = 0,
  SENDING_STATUS_SENDING = 1,
  SENDING_STATUS_SEND_FAILED = 2,
  SENDING_STATUS_SENT = 3,
  SENDING_STATUS_RECEIVING = 4,
  SENDING_STATUS_RECEIVE_FAILED = 5,
  SENDING_STATUS_RECEIVED = 6,
};

}  // namespace uiadaptor

namespace util {

// The argument when it is 1 to 6, 10 to 13, 20 or 100; else 0 (unknown type).
int CheckMessageType(int msg_type);

// The argument when it is 1 to 6; else 0.
int CheckSendingStatus(int sending_status);

// 2, 3 and 4 stay; every other value (0, 5, negative, a NULL column) becomes 1.
int CheckSessionType(int session_type);

}  // namespace util
