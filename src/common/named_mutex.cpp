#include "common/named_mutex.h"

#include "common/log_manager.h"
#include "platform/codepage/utf8.h"
#include "platform/mutex/named_lock.h"

bool CNamedMutex::Create(const std::wstring& name) {
  if (name.empty()) {
    // An unnamed mutex is always new and guards nothing.
    return true;
  }
  int fd = -1;
  const int rc = platform::AcquireNamedLock(platform::WideToUtf8(name), &fd);
  if (rc == platform::kNamedLockBusy) return false;
  if (rc != 0) {
    WriteLevelLog(LOG_LEVEL_ERROR, "%s: the lock folder or file cannot be used (%d)",
                  "CNamedMutex::Create", rc);
    return false;
  }
  m_lock_fd = fd;  // a handle held before stays held, as it would without Close
  m_name = name;
  return true;
}

void CNamedMutex::Close() {
  if (m_lock_fd >= 0) platform::ReleaseNamedLock(m_lock_fd);
  m_lock_fd = -1;
  m_name.clear();
}
