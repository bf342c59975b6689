// The UI side's data of one session: the messages a chat window shows, the
// messages still waiting for the server's answer, the member list and the
// marks of the oldest and newest message, from which older history loads.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "facade/session_keys.h"
#include "facade/session_message.h"

// Shared by the UI thread and the facade's sending and receiving threads
// through the session data store. Every operation takes the object's own lock
// and calls nothing outside the object while it holds it; results are copies.
class CSessionData {
 public:
  CSessionData() = default;
  CSessionData(int64_t id, int type) : m_id(id), m_type(type) {}
  CSessionData(const CSessionData&) = delete;
  CSessionData& operator=(const CSessionData&) = delete;

  void SetId(int64_t id);
  void SetType(int type);
  int64_t GetId() const;
  int GetType() const;

  // Both marks become (0, 0, "", 0, 0), shown and sending are emptied; the
  // members stay (the recent-session list reads them for group icons).
  void Reset();

  void SetFirstMarks(const SessionMessageMarks& marks);
  // The stored first marks, the reference for loading older history; never
  // those of the first shown entry, which may be a time separator with id 0.
  void GetFirstMarks(SessionMessageMarks& marks) const;
  void SetLastMarks(const SessionMessageMarks& marks);
  void GetLastMarks(SessionMessageMarks& marks) const;
  // When (msg_id, unsent_seq) is newer than the last marks (message id first,
  // then sequence, signed): the first marks take it too while they are (0, 0),
  // then the last marks take it. The marks' other fields stay.
  void AdvanceLastMark(int msg_id, int unsent_seq);
  // Sets the last marks' time (value) and returns the time it replaces, in
  // one hold of the lock: every arriving message reads and moves it.
  int64_t ExchangeLastTime(int64_t time);
  // AdvanceLastMark and ExchangeLastTime in one hold of the lock, for an
  // arriving message that does both.
  int64_t AdvanceLastMarkAndTime(int msg_id, int unsent_seq, int64_t time);

  void SetMembers(std::vector<int64_t> members);
  std::vector<int64_t> GetMembers() const;
  // The 1-based position of the uid among the first `limit` members (all of
  // them when limit is 0 or less); 0 when absent.
  int FindMemberIndex(int64_t uid, int limit) const;

  // Appends the messages after the shown ones, or with `history` puts them,
  // in their own order, before the shown ones (an older page).
  void AddMessages(std::vector<CSessionMessage> messages, bool history);
  // In the newest message that has one, the first image part whose id is the
  // part's id gets the part's text and link. False when no part matched.
  bool UpdateImageItem(const CSessionMessagePart& part);
  // The newest shown message with the marks' message id and unsent sequence
  // takes their local id, value and status. False when none matched.
  bool UpdateMessageState(const SessionMessageMarks& marks);
  // Removes the newest shown message with that local id; false when absent.
  bool RemoveMessage(const std::wstring& local_id);
  // A copy of the newest shown message with that local id; false when absent.
  bool FindMessage(const std::wstring& local_id, CSessionMessage& message) const;
  // A copy of the shown messages, oldest first.
  std::vector<CSessionMessage> GetMessages() const;

  void AddSendingMessage(CSessionMessage message);
  // A copy of the first sending message with both numbers; false when absent.
  bool FindSendingMessage(int msg_id, int unsent_seq, CSessionMessage& message) const;
  // Removes the first sending message with both numbers; false when absent.
  bool RemoveSendingMessage(int msg_id, int unsent_seq);

 private:
  mutable std::mutex m_lock;
  int64_t m_id = 0;                          // guarded by m_lock
  int m_type = SESSION_TYPE_NONE;            // guarded by m_lock
  SessionMessageMarks m_first_marks;         // guarded by m_lock
  SessionMessageMarks m_last_marks;          // guarded by m_lock
  std::vector<int64_t> m_members;            // guarded by m_lock
  std::deque<CSessionMessage> m_shown;       // guarded by m_lock; oldest first
  std::deque<CSessionMessage> m_sending;     // guarded by m_lock

  // The work of the methods of the same names, with m_lock held.
  void AdvanceLastMarkLocked(int msg_id, int unsent_seq);
  int64_t ExchangeLastTimeLocked(int64_t time);
};
