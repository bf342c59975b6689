// Session records of the UI side: rows of the recent-session list, requests to
// open unread sessions, the session information record and the signed-in
// user's companies. Plain copyable values with the UI's wide texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Row states of the recent-session list.
enum RecentSessionState {
  RECENT_SESSION_REMOVE = 3,
  RECENT_SESSION_ADD_OR_UPDATE = 4,
};

// One row of the recent-session list.
struct CRecentSessionItem {
  std::wstring key;        // the session's SessionIdentity text
  std::wstring title;      // session name
  std::wstring preview;    // text of the latest message
  std::wstring time_text;  // display form of the latest message's time
  int unread = 0;          // unread messages; -1 leaves the shown count unchanged
  uint64_t time = 0;       // date-time of the latest message; the sort key, newer is larger
  int state = RECENT_SESSION_ADD_OR_UPDATE;
  std::vector<std::wstring> icons;  // one per two-person session, one per member, or a fixed image
  std::wstring status_overlay;      // skin attribute text drawn over the first icon; empty for none
  int stay_on_top = 0;              // 1 on top, 0 not, -1 unchanged
};

// A request to open a session window, as the message preview takes it; the
// list fills only the key.
struct UnreadSessionItem {
  std::wstring key;
  std::array<std::wstring, 3> texts;
  std::vector<int64_t> values;
};

// What the facade tells of a session: its key text, names, the creation date
// "%Y-%m-%d" and the members.
struct SessionInfoItem {
  std::wstring key;
  std::wstring name;
  std::wstring creator_name;
  std::wstring create_date;
  std::vector<int64_t> members;
};

// One of the signed-in user's companies, from the login reply.
struct CompanyItem {
  int company_id = 0;
  std::wstring short_name;
  std::wstring oa_url;  // the company's OA web address
};
