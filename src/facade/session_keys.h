// The short text keys by which the UI side names a chat session, a
// file-transfer task and a node of the organisation tree. Each is a plain
// value that keeps its key text and hands out copies of it.
#pragma once

#include <cstdint>
#include <string>

// Session types.
enum SessionTypeCode {
  SESSION_TYPE_TWO_PERSON = 1,
  SESSION_TYPE_MULTI_PERSON = 2,
  SESSION_TYPE_NOTICE = 3,
  SESSION_TYPE_NOTICE_FOLLOW_UP = 4,  // the customer follow-up reminders
  SESSION_TYPE_NONE = 5,              // an identity given no type
};

// A chat session: the other person's uid for a two-person session, the
// session id for every other type, and the key text "type_id" of the type and
// the id's low 32 bits (both signed). The text keys the session data store,
// the recent-session list and the session windows.
class SessionIdentity {
 public:
  // The empty identity: id 0, type 5, empty text.
  SessionIdentity() = default;
  SessionIdentity(int64_t id, int type);
  // Parses a key text: the part before the first "_" is the type (read as a
  // 64-bit number and truncated to int), at most 64 characters after it the
  // id. A text without "_" (or a null one) gives the empty identity; any other
  // keeps the given text whole, whatever its numbers read as.
  explicit SessionIdentity(const wchar_t* text);
  explicit SessionIdentity(const std::wstring& text);

  int64_t GetId() const { return m_id; }
  int GetType() const { return m_type; }
  std::wstring GetText() const { return m_text; }

  // The key text of (id, type) without making an identity.
  static std::wstring MakeText(int64_t id, int type);

 private:
  void Parse(const wchar_t* begin, const wchar_t* end);

  int64_t m_id = 0;
  int m_type = SESSION_TYPE_NONE;
  std::wstring m_text;
};

// File-transfer directions.
enum FileTransferDirectionCode {
  FILE_DIRECTION_SEND = 1,
  FILE_DIRECTION_RECEIVE = 2,
  FILE_DIRECTION_OTHER = 3,
};

// A file-transfer task: "sessionid_type_direction_fileid", the session id with
// all its 64 bits. The four parts are not kept apart.
class FileTaskKey {
 public:
  FileTaskKey() = default;
  FileTaskKey(int64_t session_id, int session_type, int direction, const std::wstring& file_id);

  std::wstring GetText() const { return m_text; }

 private:
  std::wstring m_text;
};

// A node of the organisation tree: "nodeid_parentid" of the low 32 bits of
// both ids; a node without a parent has the parent id -1007. The tree manager
// reads both ids from its rows' id texts.
class OrgNodeKey {
 public:
  static constexpr int64_t kNoParent = -1007;

  // Node 0 without a parent, empty text.
  OrgNodeKey() = default;
  explicit OrgNodeKey(int64_t node_id, int64_t parent_id = kNoParent);

  int64_t GetNodeId() const { return m_node_id; }
  int64_t GetParentId() const { return m_parent_id; }
  std::wstring GetText() const { return m_text; }

 private:
  int64_t m_node_id = 0;
  int64_t m_parent_id = kNoParent;
  std::wstring m_text;
};
