// Account, server, presence and object-store records. Plain value types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uiadaptor {

// One company of the signed-in account.
struct LogonCompanyData {
  int cid = 0;
  int is_admin = 0;
  std::string short_name;
  std::string oa_url;  // the company's office-system address
};

// One account that signed in on this machine.
struct LogonUserData {
  int uid = 0;
  std::string username;      // the account name, a mobile number
  std::string keycodemd5;    // saved password digest; never logged
  int64_t last_logon_datetime = 0;
  std::string last_logon_time_text;
  bool if_auto_logon = false;
  std::vector<LogonCompanyData> companies;
  std::string self_tag;
  int64_t last_get_session_list_time_stamp = 0;
  int version = 0;
  int64_t last_get_orgnazation_time_stamp = 0;
};

// Temporary object-store credentials; the secret and token are never logged.
struct OssTokenData {
  std::string accessKeyId;
  std::string accessKeySecret;
  std::string securityToken;
  uint64_t expire_seconds = 0;  // lifetime in seconds
  int64_t fetch_time = 0;       // local milliseconds when the reply arrived
  uint64_t timestamp = 0;
};

// One server address: type 1 chat server, 2 upgrade server, 3 server-list service.
struct ServerAddressData {
  int type = 0;
  std::string ip;    // host name or address
  std::string port;  // decimal
};

// One listening address of a peer offering a direct file transfer.
struct HostAddressData {
  std::string ip;
  std::string port;  // decimal
};

struct UserShortInfoData {
  int uid = 0;
  std::string name;
  std::string img_url;
  int operation_type = 0;
};

// Presence of one user.
struct UserStatusData {
  int uid = 0;
  int platform = 0;  // 0 this client, 1 a mobile client
  int status = 0;    // 0 offline, 1 online, 2 away
  int reason = 0;
};

// The description of this client sent with every sign-in.
struct ClientInfo {
  int version = 0;
  int platform = 0;
  std::string os_version;  // "%d.%d Build %d Service Pack %d.%d"
  std::string mobile_info;
  std::string network_type;
};

// Where the file of one message lies on this machine. The earlier key finds
// the row of an update or delete when either part of it is non-zero.
struct LocalFilePathMappingData {
  int msg_id = 0;
  int unsent_msg_seq = 0;
  int pre_msg_id = 0;
  int pre_msg_unsent_seq = 0;
  int session_id = 0;
  int two_man_session_id = 0;
  int store_id = 0;
  std::string oss_url;
  std::string local_file_name;
  std::string local_full_path;
  int64_t update_time = 0;  // milliseconds
};

}  // namespace uiadaptor

namespace util {

// True when both lists have the same length and every entry of each list has
// an entry with the same cid in the other, all of whose entries with that cid
// have equal is_admin, short_name and oa_url (byte-wise). Checked both ways,
// so [1,1] and [1,2] differ.
bool CompanyListEquals(const std::vector<uiadaptor::LogonCompanyData>& a,
                       const std::vector<uiadaptor::LogonCompanyData>& b);

}  // namespace util
