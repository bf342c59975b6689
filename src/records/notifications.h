// Everything the business layer reports to the UI side, and every piece of
// work it queues for its own threads, travels as a notification held by a
// std::shared_ptr to NotificationBase and dispatched by its GetType code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/account_data.h"
#include "records/msg_data.h"
#include "records/organization_data.h"
#include "records/organization_node.h"
#include "records/session_data.h"

namespace util {
class ChatMsgFilter;  // a peer link's filter, defined by the protocol layer
}

namespace uiadaptor {

// The type codes; they follow the command ids where a notification stems from one.
enum ChatMessageType {
  CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY = 13,
  CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY = 36,
  CHATMESSAGETYPE_ORGANIZATION_CHG_NOTIFY = 50,
  CHATMESSAGETYPE_SEND_MSG_REQ = 1101,
  CHATMESSAGETYPE_REPORT_READED_MSG_REQ = 1108,
  CHATMESSAGETYPE_SESSION_UPDATE_REQUEST = 11005,
  CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE = 11006,
  CHATMESSAGETYPE_ORGNAZATION_CHANGE = 11007,
  CHATMESSAGETYPE_COMPANY_USER_INFO_CHANGE = 11101,
  CHATMESSAGETYPE_FILE_TRANSFER_STATUS = 50000,
  CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ = 50001,
  CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ = 50003,
  CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ = 50005,
  CHATMESSAGETYPE_ALIYUN_SENDING_FILE = 50007,
  CHATMESSAGETYPE_ALIYUN_GETTING_FILE = 50008,
  CHATMESSAGETYPE_ENTER_ACTIVE_SESSION = 100001,
  CHATMESSAGETYPE_ASYNC_LOGIN = 100002,
  CHATMESSAGETYPE_CONNECTION_STATE_CHANGE = 100003,
};

// Value types: copy and assignment of a concrete class are member-wise.
class NotificationBase {
 public:
  NotificationBase() = default;
  NotificationBase(const NotificationBase&) = default;
  NotificationBase& operator=(const NotificationBase&) = default;
  virtual ~NotificationBase() = default;

  virtual ChatMessageType GetType() const = 0;

  int source_id = 0;   // sender id of a pushed frame's header
  int seq = 0;         // sequence number of a pushed frame, to acknowledge it
  int result_code = 0;
  std::string result_text;
  int transfer_direction = 0;  // transfers: 0 sending side, 1 receiving side
};

using NotificationPtr = std::shared_ptr<NotificationBase>;
// The single function through which the business layer hands every
// notification to the UI side: a plain function, null until installed. The
// record is shared with the business layer; a receiver that keeps anything
// copies it.
using NotificationCallback = void (*)(NotificationPtr notification);

// 13: status push, or the business layer's own status changes.
class UserStatusChangeNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_USER_STATUS_CHG_NOTIFY; }
  std::vector<UserStatusData> user_status_list;
};

// 36: the same account's status on another device (platform = the device).
class AnotherDeviceStatusNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ANOTHER_DEVICE_STATUS_NOTIFY; }
  UserStatusData user_status;
};

// 50: the organisations changed by a push.
class ServerOrgnazationChangeNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ORGANIZATION_CHG_NOTIFY; }
  std::vector<CompanyOrganization> organization_list;
};

// 1101: a pushed message, or one the user sends.
class MessageDataNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_SEND_MSG_REQ; }
  MsgData msg_data;
};

// 1108: a read report; a push fills only the session and message ids.
class MessageReadedReportNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_REPORT_READED_MSG_REQ; }
  int session_id = 0;
  int latest_readed_message_id = 0;
  int unreadmsg_cnt = 0;
  int64_t report_time = 0;  // milliseconds
};

// 11005 to the UI side: changed sessions.
class SessionDataNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_SESSION_UPDATE_REQUEST; }
  std::vector<SessionData> session_list;
};

// 11005 into the business layer's queue: refresh the session list.
class SessionUpDateRequest : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_SESSION_UPDATE_REQUEST; }
  std::vector<SessionData> session_list;
};

// 11006 to the UI side: reload the whole organisation of these companies.
class OrgnazationFullChangeNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ORGNAZATION_FULL_CHANGE; }
  std::vector<int> cid_list;
  OrganizationNodeList node_list;  // the organisation read from the store
};

// 11007 to the UI side: a partial organisation change.
class OrgnazationChangeNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ORGNAZATION_CHANGE; }
  std::vector<int> cid_list;
  OrganizationNodeList node_list;  // the changed nodes
};

// 11007 into the business layer's queue: fetch organisation changes.
class GetOrgnazationChangeRequestNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ORGNAZATION_CHANGE; }
  std::vector<int> cid_list;
};

// 11101: the signed-in account's companies after a change.
class CompanyUserInfoChangeNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_COMPANY_USER_INFO_CHANGE; }
  std::vector<LogonCompanyData> company_list;
};

// 50000: transfer progress to the UI side.
class FileTransferStausNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_FILE_TRANSFER_STATUS; }
  std::string file_url;
  std::string file_full_path;
  int transfer_type = 1;  // 1 object store, 2 direct
  bool is_first_report = false;
  int session_id = 0;
  int two_man_session_id = 0;
  int msg_id = 0;
  int msg_unsent_seq = 0;
  int64_t file_size = 0;         // bytes
  int64_t transferred_size = 0;  // bytes
};

// 50001: a file offered directly by another user (sender uid in source_id).
class P2PDirectSendFileNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_P2P_DIRECT_SENDFILE_REQ; }
  std::string file_url;
  std::string original_file_name;
  int64_t file_size = 0;
  std::string md5;
  int file_block_size = 0;      // as the sender stated them: checked before use
  int64_t file_block_count = 0;
  std::vector<HostAddressData> service_addr_list;  // the sender's listening addresses
};

// 50003: a peer's block request, answered on the link it arrived on.
class P2pDirectGetFileByUrlReqNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_P2P_DIRECT_GET_FILE_BY_URL_REQ; }
  std::shared_ptr<util::ChatMsgFilter> direct_connection;
  std::string file_url;
  int64_t file_block_index = 0;
  int file_block_size = 0;
  int64_t file_successful_download_bytes = 0;
  int file_verify_method = 0;
};

// 50005: a transfer ended; result_code/result_text carry the error.
class FinishFileTransferNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ; }
  std::shared_ptr<util::ChatMsgFilter> direct_connection;  // empty unless from a peer link
  std::string file_url;
  std::string file_full_path;
  int transfer_type = 1;
  int session_id = 0;
  int two_man_session_id = 0;
  int msg_id = 0;
  int msg_unsent_seq = 0;
};

// The members shared by the two object-store jobs.
class AliYunFileJobNotification : public NotificationBase {
 public:
  int reserved1 = 0;
  int reserved2 = 0;
  std::string file_url;
  std::string file_full_path;
  int session_id = 0;
  int two_man_session_id = 0;
  int msg_id = 0;
  int msg_unsent_seq = 0;
  MsgData msg_data;
};

// 50007: an object-store upload job.
class AliYunSendFileNotification : public AliYunFileJobNotification {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ALIYUN_SENDING_FILE; }
};

// 50008: an object-store download job (own uid in source_id).
class AliYunGetFileNotification : public AliYunFileJobNotification {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ALIYUN_GETTING_FILE; }
  std::string file_size;           // decimal text, as the job was queued
  int64_t expected_file_size = 0;  // bytes
};

// 100001: the user opened these sessions; clear their unread counts.
class UpdateSessionUnreadedMsgRequest : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ENTER_ACTIVE_SESSION; }
  std::vector<int> session_id_list;
};

// 100002: a queued sign-in request.
class AsyncLoginRequest : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_ASYNC_LOGIN; }
  std::string account;
  std::string password;  // never logged
  int uid = 0;
};

// 100003: every connection change.
class ConnectionStatusChangeNotification : public NotificationBase {
 public:
  ChatMessageType GetType() const override { return CHATMESSAGETYPE_CONNECTION_STATE_CHANGE; }
  int connection_status = 0;  // 0 online, 1 offline, 2 reconnecting, 3 signed out
};

}  // namespace uiadaptor
