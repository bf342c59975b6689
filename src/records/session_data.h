// One chat session as the session list shows it. A plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uiadaptor {

struct SessionData {
  int session_id = 0;          // 0 for a one-to-one session the server has not created
  int two_man_session_id = 0;  // local key of a one-to-one session
  int session_type = 1;        // 1 one-to-one, 2 multi-person, 3, 4
  int version = 0;
  int message_type = 1;        // type of the latest message
  std::string latest_message_text;
  int64_t create_time = 0;
  int unread_message_count = 0;
  int last_message_id = 0;
  std::vector<int> muti_persion_session_uid_list;  // member uids, in member order
  std::string name;
  bool name_is_generated = false;  // not stored
  int last_message_from_uid = 0;
  int two_man_session_creator_uid = 0;
  int two_man_session_acceptor_uid = 0;
  int operation_type = 0;      // 0 insert, 1 update, 2 delete
  int last_read_message_id = 0;
  int local_last_read_message_id = 0;
  int if_stay_on_top = 0;      // 1 when pinned
  std::string draft_content_text;
  int64_t drafts_time_stamp = 0;  // 0: no draft
  std::string latest_message_time_text;  // not stored
  int64_t latest_message_date_time = 0;
  int64_t sort_time = 0;       // ordering time filled by the report to the UI
  std::string backup_session_name;
  std::string search_string;
  std::string generated_name;  // name made from the members' names; not stored
};

}  // namespace uiadaptor
