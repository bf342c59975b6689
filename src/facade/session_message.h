// One chat message as a chat window shows it, with its identity marks and its
// content parts. Plain copyable values; texts are the UI's wide text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Message kinds of a chat window.
enum SessionMessageKind {
  SESSION_MESSAGE_RICH_TEXT = 1,  // text, emotions, images
  SESSION_MESSAGE_NOTICE = 4,
  SESSION_MESSAGE_SYSTEM = 5,     // a system line
  SESSION_MESSAGE_FILE_CARD = 7,
};

// Message states shown by the chat display.
enum SessionMessageStatus {
  SESSION_MESSAGE_SENDING = 1,
  SESSION_MESSAGE_FAILED = 2,
  SESSION_MESSAGE_DONE = 3,
  SESSION_MESSAGE_INFORMATION = 4,
  SESSION_MESSAGE_CANCELLED = 5,
};

// The identity and state of a message. Real messages have the local id
// "msg-<message id>-<unsent sequence>", time separators "__TIME__".
struct SessionMessageMarks {
  int msg_id = 0;          // the server's id; 0 before the server numbered it
  int unsent_seq = 0;      // the local sequence given at sending
  std::wstring local_id;   // the id the chat display knows the message by
  int64_t value = 0;       // the time in ms; a file being sent keeps its size here
  int status = 0;          // SessionMessageStatus
};

// Content part kinds.
enum SessionMessagePartKind {
  MESSAGE_PART_TEXT = 1,
  MESSAGE_PART_IMAGE = 2,
  MESSAGE_PART_VOICE = 3,
  MESSAGE_PART_FILE = 4,
};

// One piece of content. A file card (message kind 7) instead holds one part per
// card entry in a fixed layout, its links carrying the entries' change flags.
struct CSessionMessagePart {
  int kind = 0;
  std::wstring id;    // image: the image id; else empty
  std::wstring text;  // text: the text; image: the path shown; voice: the notice text
  std::wstring link;  // image: the original's path, or "[emoj]" for an emotion
};

struct CSessionMessage {
  int64_t id = 0;          // the session identity's id (the peer's uid in a two-person session)
  int64_t sender_uid = 0;  // 0 for system messages
  int two_person = 0;      // nonzero in a two-person session
  int from_me = 0;         // nonzero when the signed-in user sent it
  std::wstring avatar;     // head-icon path of the sender
  std::wstring name;       // display name of the sender
  int kind = SESSION_MESSAGE_RICH_TEXT;
  SessionMessageMarks marks;
  std::vector<CSessionMessagePart> parts;
};
