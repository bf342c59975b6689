// Records of the UI side's requests to the facade: a page of history and the
// client's version. Plain copyable values with the UI's wide texts.
#pragma once

#include <cstdint>
#include <string>

// History methods.
enum HistoryMethod {
  HISTORY_NEWEST_PAGE = 2,  // the local store only
  HISTORY_OLDER_PAGE = 3,   // the page older than the reference: the store, then the server
};

// A request for a page of a session's history. A chat window makes it on the
// heap and hands it over; the facade frees it when the page is shown.
struct HistoryRequest {
  int64_t session_id = 0;  // the session identity's id
  int session_type = 0;
  int ref_msg_id = 0;      // the reference message: the page ends before it
  int ref_unsent_seq = 0;
  std::wstring text;       // carried, unused
  int reserved1 = 0;       // carried, 0
  int reserved2 = 0;       // carried, 0
  int count = 0;           // page size
  int method = 0;          // HistoryMethod
};

// A client version: the installed one (from the version settings) or one the
// server offers.
struct VersionInfoItem {
  std::wstring version_name;
  std::wstring version_id;
  std::wstring package_md5;   // checksum of the update package
  std::wstring change_notes;
  std::wstring package_path;  // the downloaded package here, when there is one
};
