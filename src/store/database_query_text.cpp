// Query texts of the session, message and file-location operations.
#include <string>
#include <vector>

#include "store/detail/query_text.h"

namespace util {
namespace detail {
namespace {

const char kMessageColumns[] =
    "[_id], [msg_id], [unsent_msg_seq], [session_id], [two_man_session_id], [session_type], [msg_type], "
    "[msg_from_uid], [msg_body], [msg_update_time], [sending_status], [if_has_previous_msg]";

// The rows of one scope column (`session_id` or `two_man_session_id`) that
// meet `condition` (none when empty).
std::string Branch(const char* scope_column, int scope_value, const std::string& condition) {
  std::string sql = std::string("SELECT ") + kMessageColumns + " FROM [message] WHERE [" + scope_column +
                    "] = " + std::to_string(scope_value);
  if (!condition.empty()) sql += " AND " + condition;
  return sql;
}

// The branches of a scope: both ids non-zero, one branch per index; only the
// session id, its branch; a session id of 0, the two-man branch.
std::vector<std::string> ScopeBranches(int session_id, int two_man_session_id, const std::string& condition) {
  std::vector<std::string> branches;
  if (session_id != 0) branches.push_back(Branch("session_id", session_id, condition));
  if (session_id == 0 || two_man_session_id != 0) {
    branches.push_back(Branch("two_man_session_id", two_man_session_id, condition));
  }
  return branches;
}

// The branches merged in key order (`_id` last, so that equal keys keep one
// order and each branch is read straight off its index), at most `limit` rows.
std::string InKeyOrder(const std::vector<std::string>& branches, bool ascending, int limit) {
  std::string sql;
  for (const std::string& branch : branches) {
    if (!sql.empty()) sql += " UNION ";
    sql += branch;
  }
  const char* direction = ascending ? " ASC" : " DESC";
  sql += std::string(" ORDER BY [msg_id]") + direction + ", [unsent_msg_seq]" + direction + ", [_id]" + direction +
         " LIMIT " + std::to_string(limit) + ";";
  return sql;
}

}  // namespace

std::string BuildMessagePageSql(int session_id, int two_man_session_id, int msg_id, int unsent_msg_seq, int count,
                                bool forward) {
  const std::string key = "(" + std::to_string(msg_id) + ", " + std::to_string(unsent_msg_seq) + ")";
  std::string condition;
  if (unsent_msg_seq >= 1) {
    // A pending message as reference: its key and everything older (newer).
    condition = std::string("([msg_id], [unsent_msg_seq]) ") + (forward ? ">= " : "<= ") + key;
  } else if (unsent_msg_seq == 0 && msg_id != 0) {
    // A server message as reference. Backward, the pending messages that
    // follow it (same id, sequence above 0) are left out, and so are any with
    // a negative sequence: of its id, only the sequence 0 counts.
    condition = std::string("([msg_id], [unsent_msg_seq]) ") + (forward ? ">= " : "<= ") + key;
    if (!forward) condition += " AND NOT ([msg_id] = " + std::to_string(msg_id) + " AND [unsent_msg_seq] < 0)";
  }
  return InKeyOrder(ScopeBranches(session_id, two_man_session_id, condition), forward, count);
}

std::string BuildMessageLookupSql(int session_id, int two_man_session_id, int msg_id, int unsent_msg_seq) {
  if (session_id == 0 && two_man_session_id == 0) return {};
  std::string condition;
  if (msg_id != 0 || unsent_msg_seq != 0) {
    condition = "[msg_id] = " + std::to_string(msg_id) + " AND [unsent_msg_seq] = " + std::to_string(unsent_msg_seq);
  }
  std::vector<std::string> branches;
  if (session_id != 0) branches.push_back(Branch("session_id", session_id, condition));
  if (two_man_session_id != 0) branches.push_back(Branch("two_man_session_id", two_man_session_id, condition));
  return InKeyOrder(branches, false, 1);
}

std::string SessionRuleSql(int session_id, int two_man_session_id) {
  const std::string zero_half = "[session_id] = 0 AND [two_man_session_id] = " + std::to_string(two_man_session_id);
  if (session_id == 0) return "(" + zero_half + ")";
  return "([session_id] = " + std::to_string(session_id) + " OR " + zero_half + ")";
}

const char kSessionKeyWhere[] =
    " WHERE ([session_id] = ? AND [session_id] <> 0 OR [session_id] = 0 AND [two_man_session_id] = ?) "
    "AND [msg_id] = ? AND [unsent_msg_seq] = ?;";

std::string DecimalList(const std::vector<int>& ids) {
  std::string sql;
  for (const int id : ids) {
    if (!sql.empty()) sql += ", ";
    sql += std::to_string(id);
  }
  return sql;
}

}  // namespace detail
}  // namespace util
