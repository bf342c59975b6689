// The shown and sending messages, members and marks of one session.
#include "facade/session_data.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

using Lock = std::lock_guard<std::mutex>;

// The newest (last) message of the list whose local id matches.
template <typename List>
auto FindNewestByLocalId(List& list, const std::wstring& local_id) {
  return std::find_if(list.rbegin(), list.rend(), [&](const CSessionMessage& m) {
    return m.marks.local_id == local_id;
  });
}

template <typename List>
auto FindFirstByNumbers(List& list, int msg_id, int unsent_seq) {
  return std::find_if(list.begin(), list.end(), [&](const CSessionMessage& m) {
    return m.marks.msg_id == msg_id && m.marks.unsent_seq == unsent_seq;
  });
}

}  // namespace

void CSessionData::SetId(int64_t id) {
  Lock lock(m_lock);
  m_id = id;
}

void CSessionData::SetType(int type) {
  Lock lock(m_lock);
  m_type = type;
}

int64_t CSessionData::GetId() const {
  Lock lock(m_lock);
  return m_id;
}

int CSessionData::GetType() const {
  Lock lock(m_lock);
  return m_type;
}

void CSessionData::Reset() {
  std::deque<CSessionMessage> shown, sending;
  {
    Lock lock(m_lock);
    m_first_marks = SessionMessageMarks();
    m_last_marks = SessionMessageMarks();
    shown.swap(m_shown);
    sending.swap(m_sending);
  }
  // The old messages are freed here, outside the lock. Their emptied deque
  // keeps its map of blocks and goes back while no message came meanwhile,
  // so that the session filling up again does not grow a new map step by
  // step: each step is a larger allocation, for which the allocator first
  // merges its small free chunks, on the thread that adds the messages.
  shown.clear();
  Lock lock(m_lock);
  if (m_shown.empty()) m_shown.swap(shown);
}

void CSessionData::SetFirstMarks(const SessionMessageMarks& marks) {
  Lock lock(m_lock);
  m_first_marks = marks;
}

void CSessionData::GetFirstMarks(SessionMessageMarks& marks) const {
  Lock lock(m_lock);
  marks = m_first_marks;
}

void CSessionData::SetLastMarks(const SessionMessageMarks& marks) {
  Lock lock(m_lock);
  m_last_marks = marks;
}

void CSessionData::GetLastMarks(SessionMessageMarks& marks) const {
  Lock lock(m_lock);
  marks = m_last_marks;
}

void CSessionData::AdvanceLastMark(int msg_id, int unsent_seq) {
  Lock lock(m_lock);
  AdvanceLastMarkLocked(msg_id, unsent_seq);
}

int64_t CSessionData::ExchangeLastTime(int64_t time) {
  Lock lock(m_lock);
  return ExchangeLastTimeLocked(time);
}

int64_t CSessionData::AdvanceLastMarkAndTime(int msg_id, int unsent_seq, int64_t time) {
  Lock lock(m_lock);
  AdvanceLastMarkLocked(msg_id, unsent_seq);
  return ExchangeLastTimeLocked(time);
}

int64_t CSessionData::ExchangeLastTimeLocked(int64_t time) {
  const int64_t before = m_last_marks.value;
  m_last_marks.value = time;
  return before;
}

void CSessionData::AdvanceLastMarkLocked(int msg_id, int unsent_seq) {
  const bool newer = msg_id > m_last_marks.msg_id ||
                     (msg_id == m_last_marks.msg_id && unsent_seq > m_last_marks.unsent_seq);
  if (!newer) return;
  if (m_first_marks.msg_id == 0 && m_first_marks.unsent_seq == 0) {
    m_first_marks.msg_id = msg_id;
    m_first_marks.unsent_seq = unsent_seq;
  }
  m_last_marks.msg_id = msg_id;
  m_last_marks.unsent_seq = unsent_seq;
}

void CSessionData::SetMembers(std::vector<int64_t> members) {
  Lock lock(m_lock);
  m_members.swap(members);
}

std::vector<int64_t> CSessionData::GetMembers() const {
  Lock lock(m_lock);
  return m_members;
}

int CSessionData::FindMemberIndex(int64_t uid, int limit) const {
  Lock lock(m_lock);
  size_t count = m_members.size();
  if (limit > 0 && static_cast<size_t>(limit) < count) count = static_cast<size_t>(limit);
  for (size_t i = 0; i < count; ++i) {
    if (m_members[i] == uid) return static_cast<int>(i + 1);
  }
  return 0;
}

void CSessionData::AddMessages(std::vector<CSessionMessage> messages, bool history) {
  Lock lock(m_lock);
  if (!history) {
    // One or two at a time as they arrive: appended one by one, which is
    // cheaper than the deque's range insert.
    for (CSessionMessage& m : messages) m_shown.push_back(std::move(m));
    return;
  }
  auto first = std::make_move_iterator(messages.begin());
  auto last = std::make_move_iterator(messages.end());
  m_shown.insert(m_shown.begin(), first, last);
}

bool CSessionData::UpdateImageItem(const CSessionMessagePart& part) {
  Lock lock(m_lock);
  for (auto m = m_shown.rbegin(); m != m_shown.rend(); ++m) {
    for (CSessionMessagePart& p : m->parts) {
      if (p.kind == MESSAGE_PART_IMAGE && p.id == part.id) {
        p.text = part.text;
        p.link = part.link;
        return true;
      }
    }
  }
  return false;
}

bool CSessionData::UpdateMessageState(const SessionMessageMarks& marks) {
  Lock lock(m_lock);
  auto m = std::find_if(m_shown.rbegin(), m_shown.rend(), [&](const CSessionMessage& s) {
    return s.marks.msg_id == marks.msg_id && s.marks.unsent_seq == marks.unsent_seq;
  });
  if (m == m_shown.rend()) return false;
  m->marks.local_id = marks.local_id;
  m->marks.value = marks.value;
  m->marks.status = marks.status;
  return true;
}

bool CSessionData::RemoveMessage(const std::wstring& local_id) {
  CSessionMessage removed;  // freed after the lock is released
  Lock lock(m_lock);
  auto m = FindNewestByLocalId(m_shown, local_id);
  if (m == m_shown.rend()) return false;
  removed = std::move(*m);
  m_shown.erase(std::next(m).base());
  return true;
}

bool CSessionData::FindMessage(const std::wstring& local_id, CSessionMessage& message) const {
  Lock lock(m_lock);
  auto m = FindNewestByLocalId(m_shown, local_id);
  if (m == m_shown.rend()) return false;
  message = *m;
  return true;
}

std::vector<CSessionMessage> CSessionData::GetMessages() const {
  Lock lock(m_lock);
  return std::vector<CSessionMessage>(m_shown.begin(), m_shown.end());
}

void CSessionData::AddSendingMessage(CSessionMessage message) {
  Lock lock(m_lock);
  m_sending.push_back(std::move(message));
}

bool CSessionData::FindSendingMessage(int msg_id, int unsent_seq, CSessionMessage& message) const {
  Lock lock(m_lock);
  auto m = FindFirstByNumbers(m_sending, msg_id, unsent_seq);
  if (m == m_sending.end()) return false;
  message = *m;
  return true;
}

bool CSessionData::RemoveSendingMessage(int msg_id, int unsent_seq) {
  CSessionMessage removed;  // freed after the lock is released
  Lock lock(m_lock);
  auto m = FindFirstByNumbers(m_sending, msg_id, unsent_seq);
  if (m == m_sending.end()) return false;
  removed = std::move(*m);
  m_sending.erase(m);
  return true;
}
