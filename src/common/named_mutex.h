// CNamedMutex: a mutex that one holder on this machine (per user) can create
// at a time; the single running client and each signed-in account hold one.
// Not thread-safe: one object belongs to one thread.
#pragma once

#include <string>

class CNamedMutex {
 public:
  CNamedMutex() = default;
  // A held mutex is not given up here: it stays held until Close or the end
  // of the process, so a holder needs no long-lived object.
  ~CNamedMutex() = default;
  CNamedMutex(const CNamedMutex&) = delete;
  CNamedMutex& operator=(const CNamedMutex&) = delete;

  // True only when this call created the mutex: false when it exists already
  // (held by another process, or by another object of this process) and when
  // it cannot be made. Names may hold any text; they never name a path.
  bool Create(const std::wstring& name);

  // Gives up the mutex when one is held and clears the name.
  void Close();

  const std::wstring& GetName() const { return m_name; }

 private:
  int m_lock_fd = -1;
  std::wstring m_name;
};
