// Sessions with one unread message each, keyed "1_1" ... "1_n", newest last:
// what the message preview's controller hands it.
#pragma once

#include <string>
#include <vector>

#include "facade/session_keys.h"
#include "facade/session_records.h"

namespace orv::testing {

inline std::vector<CRecentSessionItem> UnreadSessions(int count) {
  std::vector<CRecentSessionItem> items;
  for (int i = 1; i <= count; ++i) {
    CRecentSessionItem item;
    item.key = SessionIdentity::MakeText(i, 1);
    item.title = L"会话" + std::to_wstring(i);
    item.unread = 1;
    item.time = static_cast<uint64_t>(i);
    items.push_back(item);
  }
  return items;
}

}  // namespace orv::testing
