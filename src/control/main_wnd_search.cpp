/*
 * Builds one result list in two passes, people first and recent sessions second. The passes share
 * a set of session keys, which is how a session is dropped when its person already has a row. Rows
 * are copies, so the caller's lists stay as they were.
 */
#include "control/main_wnd_search.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "common/text_case.h"
#include "facade/ov_api.h"
#include "facade/session_keys.h"

namespace orv::winclient::ui::ctrl {

namespace {

// The plain search comes first because it spares building the pinyin keys. An empty pattern is
// found in every title, so an empty search text lets all sessions through.
bool TitleMatches(const std::wstring& title, const std::wstring& pattern) {
  if (title.find(pattern) != std::wstring::npos) return true;
  std::set<std::pair<std::wstring, bool>> keys;
  COvAPI::GetPinyinSearchKeys(title, keys);
  for (const auto& key : keys) {
    if (key.first.find(pattern) != std::wstring::npos) return true;
  }
  return false;
}

void MarkAsResult(CRecentSessionItem& row) {
  row.state = RECENT_SESSION_ADD_OR_UPDATE;
  row.unread = 0;
  row.stay_on_top = 0;
}

}  // namespace

std::vector<CRecentSessionItem> SearchLocal(const std::wstring& text, const std::vector<UserInfoItem>& users,
                                            const std::vector<CRecentSessionItem>& sessions,
                                            const std::function<void(UserInfoItem&)>& repair) {
  const std::wstring pattern = CStringMakeLower(text);
  std::vector<CRecentSessionItem> rows;
  std::unordered_set<std::wstring> keys;
  for (const UserInfoItem& user : users) {
    if (user.search_text.find(pattern) == std::wstring::npos) continue;
    // Works on a copy because `users` is const and `repair` may change the record.
    UserInfoItem found = user;
    if (repair) repair(found);
    CRecentSessionItem row;
    row.key = SessionIdentity::MakeText(found.uid, SESSION_TYPE_TWO_PERSON);
    row.title = found.name;
    row.preview = found.signature;
    row.icons.push_back(found.head_icon.small);
    row.time = 0;  // person rows: a defined place in the sorted list
    MarkAsResult(row);
    // The key must be stored before the row is moved from on the next line.
    keys.insert(row.key);
    rows.push_back(std::move(row));
  }
  for (const CRecentSessionItem& session : sessions) {
    if (!TitleMatches(session.title, pattern)) continue;
    // A failed insert also drops a session whose key came up earlier in this same list.
    if (!keys.insert(session.key).second) continue;  // its person row is there
    CRecentSessionItem row = session;
    MarkAsResult(row);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace orv::winclient::ui::ctrl
