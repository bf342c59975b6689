// Result records of the requests the business layer makes of the server, a
// peer or its own cache. Created by the caller, filled by the callee; every
// one begins with the result code and text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/account_data.h"
#include "records/msg_data.h"
#include "records/organization_data.h"
#include "records/organization_node.h"
#include "records/session_data.h"

namespace uiadaptor {

class MessageResponseBase {
 public:
  MessageResponseBase() = default;
  MessageResponseBase(const MessageResponseBase&) = default;
  MessageResponseBase& operator=(const MessageResponseBase&) = default;
  virtual ~MessageResponseBase() = default;

  int m_rcode = 0;      // 0, the server's result code or a client result code
  std::string m_rmsg;   // the server's text or a fixed client text
};

class LoginRsp : public MessageResponseBase {
 public:
  int uid = 0;
  std::string name;
  std::vector<LogonCompanyData> company_list;
  std::string oss_session_bucket;
  std::string oss_file_bucket;
  std::string oss_upgrade_bucket;
};

class GetSessionInfoRsp : public MessageResponseBase {
 public:
  int session_id = 0;
  int master_id = 0;
  int peer_id = 0;
  int session_type = 2;
  int session_version = 0;
  int current_msg_id = 0;
  int status = 0;
  std::string session_name;
  std::string update_time_text;
  int64_t update_time = 0;
  int64_t create_time = 0;
  std::string create_time_text;
  std::vector<int> member_id_list;
  bool pinned = false;
};

class GetOrganizationByCidListRsp : public MessageResponseBase {
 public:
  OrganizationNodeList node_list;  // one company node per company
  bool is_full_change = false;
};

class GetOrganizationRsp : public MessageResponseBase {
 public:
  std::vector<CompanyOrganization> m_login_company_user_info_list;
  int64_t max_update_time = 0;  // newest update_time of the reply (compare as unsigned)
  bool is_full_change = false;
};

class GetUserShortInfoRsp : public MessageResponseBase {
 public:
  std::vector<UserShortInfoData> user_list;
};

class GetUserStatusRsp : public MessageResponseBase {
 public:
  std::vector<UserStatusData> user_status_list;
  int64_t timestamp = 0;  // sent with the next request
};

class GetSessionMsgListRsp : public MessageResponseBase {
 public:
  std::vector<MsgData> m_msg_list;
};

// The read position of one session.
struct SessionReadedData {
  int session_id = 0;
  int last_readed_msg_id = 0;
  int unreaded_msg_cnt = 0;
  int64_t update_time = 0;
};

class GetLatestSessionMsgRsp : public MessageResponseBase {
 public:
  std::vector<SessionData> m_session_msg_list;
  std::vector<SessionReadedData> m_unreaded_msg_list;
};

class GetServerListRsp : public MessageResponseBase {
 public:
  std::vector<ServerAddressData> server_list;
};

class CheckUpgradeRsp : public MessageResponseBase {
 public:
  int upgrade = 0;
  int force_upgrade = 0;
  int version = 0;
  std::string version_name;
  std::string change_notes;
  std::string download_url;
  std::string file_md5;
  OssTokenData oss_token;
};

class GetAliyunOssTokenRsp : public MessageResponseBase {
 public:
  OssTokenData oss_token;
};

class MsgDataRsp : public MessageResponseBase {
 public:
  int session_id = 0;
  int msg_id = 0;
  int msg_unsent_seq = 0;
  int64_t creat_time = 0;  // milliseconds
  int preMsgId = 0;        // the handler sets -1 when the reply has none
};

class SessionCreateRsp : public MessageResponseBase {
 public:
  int session_id = 0;
  int64_t create_time = 0;
};

class P2pDirectGetFileByUrlRsp : public MessageResponseBase {
 public:
  std::string file_url;
  int64_t file_block_index = 0;
  int64_t file_block_actrual_length = 0;
  int file_verify_method = 0;
  std::string file_verify_bytes;    // bytes
  std::string file_response_bytes;  // bytes
};

class KeepAliveRsp : public MessageResponseBase {
 public:
  // The server's keep-alive period in seconds, signed as on the wire: 0 or
  // below is no period, and the keep-alive thread counts it as a failure.
  int32_t interval = 0;
};

class VerifyCodeRsp : public MessageResponseBase {
 public:
  int uid = 0;  // only from the code check
};

class UpdateUserInfoRsp : public MessageResponseBase {
 public:
  int uid = 0;
};

class SessionMemberChgRsp : public MessageResponseBase {
 public:
  int session_id = 0;  // the changed session, on success
};

class P2pDirectFinishFileTransferRsp : public MessageResponseBase {};
class SessionNameChgRsp : public MessageResponseBase {};
class ChgClientStatusRsp : public MessageResponseBase {};
class ReportReadedMsgRsp : public MessageResponseBase {};
class P2pDirectSendFileRsp : public MessageResponseBase {};

}  // namespace uiadaptor
