// Query texts of the session, message and file-location operations (internal
// to src/store; the tests check the plans of the page queries). Ids, keys and
// counts are written in decimal; no outside text ever goes into them. Every
// message SELECT gives `_id` and then the eleven message columns in insert
// order.
//
// A page is read on the indexes (session_id, msg_id, unsent_msg_seq) and
// (two_man_session_id, msg_id, unsent_msg_seq) in key order, so it costs the
// same at the start and deep in a long history. A session named by both ids
// is the UNION of one branch per index, merged in key order; each branch
// stops after as many rows as the outer LIMIT takes.
#pragma once

#include <string>
#include <vector>

namespace util {
namespace detail {

// One history page (see DatabaseUtil::GetMessageDataCache), newest first when
// backward, oldest first when forward. `count` must be above 0.
std::string BuildMessagePageSql(int session_id, int two_man_session_id, int msg_id, int unsent_msg_seq,
                                int count, bool forward);

// The message with key (msg_id, unsent_msg_seq), or the newest message when
// both are 0; one row at most. Empty when both session ids are 0.
std::string BuildMessageLookupSql(int session_id, int two_man_session_id, int msg_id, int unsent_msg_seq);

// The session rule on the columns of `message` or of
// `local_file_path_mapping_cache`: `session_id` = session_id (when it is not
// 0), or `session_id` 0 and `two_man_session_id` = two_man_session_id.
std::string SessionRuleSql(int session_id, int two_man_session_id);

// " WHERE " the same rule "AND" the key, with the four parameters session
// id, two-man session id, msg_id and unsent_msg_seq: the row of an update or
// delete of a message or a file location.
extern const char kSessionKeyWhere[];

// The ids in decimal, joined by ", " (for an IN list).
std::string DecimalList(const std::vector<int>& ids);

}  // namespace detail
}  // namespace util
