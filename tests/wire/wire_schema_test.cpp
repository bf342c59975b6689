// The generated descriptors against the schema as designed: every file, every
// message in declaration order, every field's number, name, label and type.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <set>
#include <string>
#include <vector>

#include "wire/wire_runtime.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Holds the wire schema as a hand-written table and compares the descriptors compiled into the
// program with it. One test checks the files themselves, the next walks the table row by row
// against the generated pool, and the last pins single fields whose number, label or type needs
// special care. The walk depends on the table's order: rows of a file stay together in declaration
// order, and fields within a row likewise, because both are matched by position. A change to a
// message in a .proto file therefore needs the same change here, and a new message also changes
// the totals.
struct FieldRow {
  // The number goes into the encoded tag together with the wire type, as number * 8 + wire type:
  // field 1 as a varint is 0x08, field 2 as a string 0x12. Renumbering breaks peers that still use
  // the old number.
  int number;
  // Names do not travel in the binary encoding, but generated accessors and the JSON form derive
  // from them, so the spelling is compared as it stands, including creat_time and is_readed.
  const char* name;
  const char* label;
  const char* type;  // scalar type, or the full name of a message type
};

struct MessageRow {
  const char* file;
  // Package and message name joined by a dot, the form the descriptor pool looks up. P2pMessageRsp
  // is found as im_p2p.P2pMessageRsp; under im there is none.
  const char* full_name;
  // Entry i is matched with the descriptor's field i, so this is declaration order. In these rows
  // the numbers also run up from 1 without gaps, yet position and number are separate things.
  std::vector<FieldRow> fields;
};

// In registration order of the files, declaration order within each file.
const std::vector<MessageRow>& Schema() {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid. A row reads as file, full message name, then number, name, label and type per field: in
  // im.GetUserInfoReq, uid is field 1, repeated, int32. A message type is given by its full name,
  // also when it lives in another file, as im.AliyunOssToken does for im.CheckUpgradeRsp.
  static const std::vector<MessageRow> rows = {
    {"P2PMsg.proto", "im_p2p.P2pMessageReq", {
        {1, "cmd_id", "required", "int32"},
        {2, "os_type", "required", "int32"},
        {3, "mobile_os_type", "optional", "string"},
        {4, "mobile_type", "optional", "string"},
        {5, "msg_body", "optional", "bytes"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pMessageRsp", {
        {1, "cmd_id", "required", "int32"},
        {2, "ret_code", "required", "int32"},
        {3, "ret_message", "optional", "string"},
        {4, "msg_body", "optional", "bytes"},
    }},
    {"P2PMsg.proto", "im_p2p.HostAddress", {
        {1, "ip", "required", "string"},
        {2, "port", "required", "string"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pDirectSendFileReq", {
        {1, "file_url", "required", "string"},
        {2, "service_addr", "repeated", "im_p2p.HostAddress"},
        {3, "original_file_name", "required", "string"},
        {4, "file_size", "required", "int64"},
        {5, "file_block_size", "required", "int32"},
        {6, "file_block_count", "required", "int64"},
        {7, "md5", "required", "string"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pDirectSendFileRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "optional", "string"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pDirectGetFileByUrlReq", {
        {1, "file_url", "required", "string"},
        {2, "file_block_size", "required", "int32"},
        {3, "file_block_index", "required", "int64"},
        {4, "file_successful_download_bytes", "required", "int64"},
        {5, "file_verify_method", "required", "int32"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pDirectGetFileByUrlRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "optional", "string"},
        {3, "file_url", "required", "string"},
        {4, "file_block_index", "required", "int64"},
        {5, "file_block_actrual_length", "optional", "int64"},
        {6, "file_verify_method", "optional", "int32"},
        {7, "file_verify_bytes", "optional", "bytes"},
        {8, "file_response_bytes", "optional", "bytes"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pDirectFinishFileTransferReq", {
        {1, "file_url", "required", "string"},
        {2, "requestor", "required", "int32"},
        {3, "ret_code", "required", "int32"},
        {4, "ret_message", "optional", "string"},
    }},
    {"P2PMsg.proto", "im_p2p.P2pDirectFinishFileTransferRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "optional", "string"},
    }},
    {"P2PMsg.proto", "im_p2p.FileTransferState", {
        {1, "transfer_type", "required", "int32"},
        {2, "if_upload", "required", "int32"},
        {3, "file_url", "required", "string"},
        {4, "file_size", "required", "int64"},
        {5, "block_size", "required", "int32"},
        {6, "block_count", "required", "int64"},
        {7, "check_method", "required", "int32"},
        {8, "file_md5", "optional", "string"},
        {9, "aliyun_upload_id", "optional", "string"},
    }},
    {"UserInfo.proto", "im.GetUserInfoReq", {
        {1, "uid", "repeated", "int32"},
    }},
    {"UserInfo.proto", "im.UserInfoData", {
        {1, "uid", "required", "int32"},
        {2, "name", "optional", "string"},
        {3, "img_url", "optional", "string"},
    }},
    {"UserInfo.proto", "im.GetUserInfoRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "user_info_list", "repeated", "im.UserInfoData"},
    }},
    {"UserInfo.proto", "im.UpdateUserInfoReq", {
        {1, "uid", "required", "int32"},
        {2, "cid", "optional", "int32"},
        {3, "name", "optional", "string"},
        {4, "mobile", "optional", "string"},
        {5, "email", "optional", "string"},
        {6, "img_url", "optional", "string"},
        {7, "personal_sig", "optional", "string"},
        {8, "position", "optional", "string"},
        {9, "phone", "optional", "string"},
        {10, "ext_phone", "optional", "string"},
        {11, "password", "optional", "string"},
        {12, "pid_list", "repeated", "int32"},
        {13, "company_name", "optional", "string"},
    }},
    {"UserInfo.proto", "im.UpdateUserInfoRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "uid", "optional", "int32"},
        {4, "option", "optional", "int32"},
        {5, "cid", "optional", "int32"},
    }},
    {"UserInfo.proto", "im.InviteReq", {
        {1, "mobile", "required", "string"},
    }},
    {"UserInfo.proto", "im.InviteRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "user_info", "optional", "im.UserInfoData"},
    }},
    {"ChgStatusNotify.proto", "im.UserStatus", {
        {1, "uid", "required", "int32"},
        {2, "status", "required", "int32"},
        {3, "reason", "optional", "int32"},
    }},
    {"ChgStatusNotify.proto", "im.ChgStatusNotify", {
        {1, "userStatus", "repeated", "im.UserStatus"},
    }},
    {"ChgStatusNotify.proto", "im.ClientStatus", {
        {1, "uid", "required", "uint32"},
        {2, "platform", "required", "uint32"},
        {3, "status", "required", "uint32"},
    }},
    {"ChgStatusNotify.proto", "im.GetClientStatusReq", {
        {1, "uidList", "repeated", "uint32"},
        {2, "cidList", "repeated", "uint32"},
        {3, "timestamp", "optional", "uint64"},
    }},
    {"ChgStatusNotify.proto", "im.GetClientStatusRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "clientStatus", "repeated", "im.ClientStatus"},
        {4, "timestamp", "required", "uint64"},
    }},
    {"ChgStatusNotify.proto", "im.ChgClientStatusReq", {
        {1, "clientStatus", "required", "im.ClientStatus"},
    }},
    {"ChgStatusNotify.proto", "im.ChgClientStatusRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
    }},
    {"ChgStatusNotify.proto", "im.AnotherStatusNotify", {
        {1, "clientStatus", "required", "im.ClientStatus"},
    }},
    {"Session.proto", "im.SessionCreateReq", {
        {1, "session_type", "required", "uint32"},
        {2, "member_id_list", "repeated", "uint32"},
        {3, "session_name", "optional", "string"},
    }},
    {"Session.proto", "im.SessionCreateRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "session_id", "optional", "uint32"},
        {4, "create_time", "optional", "uint64"},
    }},
    {"Session.proto", "im.SessionMemberChgReq", {
        {1, "session_id", "required", "uint32"},
        {2, "change_type", "required", "uint32"},
        {3, "member_id_list", "repeated", "uint32"},
    }},
    {"Session.proto", "im.SessionMemberChgRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
        {3, "session_id", "optional", "uint32"},
    }},
    {"Session.proto", "im.SessionNameChgReq", {
        {1, "session_id", "required", "uint32"},
        {2, "session_name", "required", "string"},
    }},
    {"Session.proto", "im.SessionNameChgRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
    }},
    {"Session.proto", "im.SessionPropertyChgReq", {
        {1, "session_id", "required", "uint32"},
        {2, "name", "optional", "string"},
        {3, "img_url", "optional", "string"},
        {4, "pinned", "optional", "uint32"},
    }},
    {"Session.proto", "im.GetSessionInfoReq", {
        {1, "session_id", "required", "uint32"},
    }},
    {"Session.proto", "im.SessionInfo", {
        {1, "session_id", "required", "uint32"},
        {2, "master_id", "required", "uint32"},
        {3, "peer_id", "required", "uint32"},
        {4, "session_type", "required", "uint32"},
        {5, "session_version", "required", "uint32"},
        {6, "current_msg_id", "required", "uint32"},
        {7, "status", "required", "uint32"},
        {8, "update_time", "required", "uint64"},
        {9, "create_time", "required", "uint64"},
        {10, "member_id_list", "repeated", "uint32"},
        {11, "session_name", "optional", "string"},
        {12, "pinned", "optional", "uint32"},
    }},
    {"Session.proto", "im.GetSessionInfoRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "session_info", "optional", "im.SessionInfo"},
    }},
    {"Util.proto", "im.UtilMsgRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
    }},
    {"KeepAlive.proto", "im.KeepAliveRsp", {
        {1, "interval", "required", "int32"},
    }},
    {"SessionMsg.proto", "im.MsgData", {
        {1, "session_id", "required", "uint32"},
        {2, "session_type", "required", "uint32"},
        {3, "msg_type", "required", "uint32"},
        {4, "msg_content", "required", "string"},
        {5, "msg_time", "optional", "uint64"},
        {6, "msg_id", "optional", "uint32"},
        {7, "from_id", "optional", "uint32"},
        {8, "preMsgId", "optional", "uint32"},
    }},
    {"SessionMsg.proto", "im.MsgDataRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
        {3, "creat_time", "optional", "uint64"},
        {4, "session_id", "required", "uint32"},
        {5, "msg_id", "required", "uint32"},
        {6, "is_readed", "optional", "uint32"},
        {7, "preMsgId", "optional", "uint32"},
    }},
    {"SessionMsg.proto", "im.SessionAndFirstMsgData", {
        {1, "from_id", "required", "uint32"},
        {2, "session_id", "required", "uint32"},
        {3, "session_type", "required", "uint32"},
        {4, "msg_type", "required", "uint32"},
        {5, "msg_content", "required", "string"},
        {6, "msg_time", "required", "uint64"},
        {7, "unreaded_msg_cnt", "required", "uint32"},
        {8, "msg_id", "required", "uint32"},
        {9, "session_version", "required", "uint32"},
        {10, "member_id", "repeated", "uint32"},
        {11, "session_create_time", "optional", "uint64"},
        {12, "master_id", "optional", "uint32"},
        {13, "session_name", "optional", "string"},
        {14, "readed_msg_id", "optional", "uint32"},
        {15, "pinned", "optional", "uint32"},
    }},
    {"SessionMsg.proto", "im.ReadedMsgInfo", {
        {1, "session_id", "required", "uint32"},
        {2, "readed_msg_id", "required", "uint32"},
        {3, "unreaded_msg_cnt", "required", "uint32"},
        {4, "update_time", "required", "uint64"},
    }},
    {"SessionMsg.proto", "im.GetSessionAndFirstMsgReq", {
        {1, "get_type", "required", "uint32"},
        {2, "timestamp", "required", "uint64"},
    }},
    {"SessionMsg.proto", "im.GetSessionAndFirstMsgRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
        {3, "msg_list", "repeated", "im.SessionAndFirstMsgData"},
        {4, "readed_msg_list", "repeated", "im.ReadedMsgInfo"},
    }},
    {"SessionMsg.proto", "im.ReportReadedMsgReq", {
        {1, "session_id", "required", "uint32"},
        {2, "msg_id", "required", "uint32"},
        {3, "start_msg_id", "optional", "uint32"},
    }},
    {"SessionMsg.proto", "im.ReportReadedMsgRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
    }},
    {"SessionMsg.proto", "im.GetSessionMsgListReq", {
        {1, "session_id", "required", "uint32"},
        {2, "msg_id_begin", "required", "uint32"},
        {3, "msg_cnt", "required", "uint32"},
        {4, "msg_sort_type", "required", "uint32"},
        {5, "session_type", "optional", "uint32"},
    }},
    {"SessionMsg.proto", "im.GetSessionMsgListRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
        {3, "msg_list", "repeated", "im.MsgData"},
    }},
    {"SessionMsg.proto", "im.GetMsgsOfSessionListReq", {
        {1, "count", "required", "uint32"},
        {2, "session_id_list", "repeated", "uint32"},
    }},
    {"SessionMsg.proto", "im.GetMsgsOfSessionListRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
        {3, "msg_list", "repeated", "im.MsgData"},
    }},
    {"SessionMsg.proto", "im.AliyunOssToken", {
        {1, "accessKeyId", "required", "string"},
        {2, "accessKeySecret", "required", "string"},
        {3, "securityToken", "required", "string"},
        {4, "expire_seconds", "required", "uint64"},
        {5, "timestamp", "optional", "uint64"},
    }},
    {"SessionMsg.proto", "im.GetOssTokenReq", {
        {1, "store_type", "required", "uint32"},
        {2, "store_id", "required", "uint32"},
        {3, "opt_type", "required", "uint32"},
        {4, "more_store_id", "repeated", "uint32"},
    }},
    {"SessionMsg.proto", "im.GetOssTokenRsp", {
        {1, "ret_code", "required", "uint32"},
        {2, "ret_message", "required", "string"},
        {3, "aliyun_oss_token", "optional", "im.AliyunOssToken"},
    }},
    {"GetOrganization.proto", "im.GetOrganizationReq", {
        {1, "update_time", "required", "int64"},
        {2, "cid", "repeated", "int32"},
    }},
    {"GetOrganization.proto", "im.GetCompanyInfoReq", {
        {1, "cid", "repeated", "int32"},
    }},
    {"GetOrganization.proto", "im.GetCompanyInfoRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "company", "repeated", "im.Company"},
    }},
    {"GetOrganization.proto", "im.Company", {
        {1, "cid", "required", "int32"},
        {2, "full_name", "required", "string"},
        {3, "update_time", "required", "int64"},
        {4, "short_name", "optional", "string"},
        {5, "country", "optional", "string"},
        {6, "province", "optional", "string"},
        {7, "city", "optional", "string"},
        {8, "address", "optional", "string"},
        {9, "url", "optional", "string"},
        {10, "manager", "optional", "string"},
        {11, "phone", "optional", "string"},
        {12, "postcode", "optional", "string"},
        {13, "fax", "optional", "string"},
        {14, "email", "optional", "string"},
        {15, "opt_type", "optional", "int32"},
        {16, "oa_url", "optional", "string"},
    }},
    {"GetOrganization.proto", "im.CompanyUser", {
        {1, "cid", "required", "int32"},
        {2, "uid", "required", "int32"},
        {3, "update_time", "required", "int64"},
        {4, "status", "optional", "int32"},
        {5, "position", "optional", "string"},
        {6, "phone", "optional", "string"},
        {7, "ext_phone", "optional", "string"},
        {8, "belong_department", "optional", "string"},
        {9, "username", "optional", "string"},
        {10, "email", "optional", "string"},
        {11, "img_url", "optional", "string"},
        {12, "personal_sig", "optional", "string"},
        {13, "mobile", "optional", "string"},
        {14, "short_phone", "optional", "string"},
        {15, "opt_type", "optional", "int32"},
    }},
    {"GetOrganization.proto", "im.Department", {
        {1, "cid", "required", "int32"},
        {2, "pid", "required", "int32"},
        {3, "name", "required", "string"},
        {4, "ppid", "required", "int32"},
        {5, "update_time", "required", "int64"},
        {6, "manager", "optional", "string"},
        {7, "opt_type", "optional", "int32"},
    }},
    {"GetOrganization.proto", "im.Organization", {
        {1, "company", "optional", "im.Company"},
        {2, "companyUser", "repeated", "im.CompanyUser"},
        {3, "department", "repeated", "im.Department"},
    }},
    {"GetOrganization.proto", "im.GetOrganizationRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "organization", "repeated", "im.Organization"},
    }},
    {"GetOrganization.proto", "im.OrganizationUpdateNotify", {
        {1, "organization", "repeated", "im.Organization"},
    }},
    {"GetOrganization.proto", "im.UpdateDeptReq", {
        {1, "pid", "optional", "int32"},
        {2, "cid", "optional", "int32"},
        {3, "name", "optional", "string"},
        {4, "ppid", "optional", "int32"},
        {5, "manager_uid", "optional", "int32"},
        {6, "member_uid_list_add", "repeated", "int32"},
        {7, "member_uid_list_del", "repeated", "int32"},
        {8, "opt_type", "optional", "int32"},
    }},
    {"GetOrganization.proto", "im.UpdateDeptRsp", {
        {1, "pid", "optional", "int32"},
        {2, "ret_code", "required", "int32"},
        {3, "ret_message", "required", "string"},
    }},
    {"Login.proto", "im.ClientInfo", {
        {1, "version", "required", "int32"},
        {2, "platform", "required", "int32"},
        {3, "os_version", "optional", "string"},
        {4, "mobile_info", "optional", "string"},
        {5, "network_type", "optional", "string"},
    }},
    {"Login.proto", "im.LoginReq", {
        {1, "username", "required", "string"},
        {2, "password", "required", "string"},
        {3, "reconnect", "optional", "int32"},
        {4, "client_info", "optional", "im.ClientInfo"},
    }},
    {"Login.proto", "im.CompanyUserInfo", {
        {1, "cid", "optional", "int32"},
        {2, "short_name", "optional", "string"},
        {3, "is_admin", "optional", "int32"},
        {4, "oa_url", "optional", "string"},
    }},
    {"Login.proto", "im.LoginRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "uid", "optional", "int32"},
        {4, "name", "optional", "string"},
        {5, "companyUserInfo", "repeated", "im.CompanyUserInfo"},
        {6, "oss_session_bucket", "optional", "string"},
        {7, "oss_file_bucket", "optional", "string"},
        {8, "oss_upgrade_bucket", "optional", "string"},
    }},
    {"GetSessionKey.proto", "im.GetSessionKeyRsp", {
        {1, "sessionKey", "required", "string"},
    }},
    {"Upgrade.proto", "im.CheckUpgradeReq", {
        {1, "version", "required", "int32"},
        {2, "platform", "required", "int32"},
        {3, "client_cid", "required", "int32"},
        {4, "user_cid", "required", "int32"},
        {5, "version_name", "required", "string"},
        {6, "os_version", "required", "string"},
        {7, "user_id", "required", "int32"},
    }},
    {"Upgrade.proto", "im.CheckUpgradeRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "upgrade", "optional", "int32"},
        {4, "force_upgrade", "optional", "int32"},
        {5, "version", "optional", "int32"},
        {6, "version_name", "optional", "string"},
        {7, "change_notes", "optional", "string"},
        {8, "download_url", "optional", "string"},
        {9, "file_md5", "optional", "string"},
        {10, "aliyun_oss_token", "optional", "im.AliyunOssToken"},
    }},
    {"Upgrade.proto", "im.AddVersionReq", {
        {1, "version", "required", "int32"},
        {2, "platform", "required", "int32"},
        {3, "force_upgrade", "required", "int32"},
        {4, "client_cid_list", "required", "string"},
        {5, "user_cid_list", "required", "string"},
        {6, "version_name", "required", "string"},
        {7, "os_version", "required", "float"},
        {8, "download_url", "required", "string"},
        {9, "file_md5", "required", "string"},
        {10, "change_notes", "required", "string"},
    }},
    {"Upgrade.proto", "im.AddVersionRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "version_id", "optional", "int32"},
    }},
    {"GetSessionServerList.proto", "im.GetSessionServerListReq", {
        {1, "server_type", "required", "int32"},
    }},
    {"GetSessionServerList.proto", "im.ServerInfo", {
        {1, "server_type", "required", "int32"},
        {2, "server_ip", "required", "string"},
        {3, "server_port", "required", "int32"},
    }},
    {"GetSessionServerList.proto", "im.GetSessionServerListRsp", {
        {1, "ret_code", "required", "int32"},
        {2, "ret_message", "required", "string"},
        {3, "server_info_list", "repeated", "im.ServerInfo"},
    }},
    {"Register.proto", "im.GetVeriCodeReq", {
        {1, "mobile", "required", "string"},
        {2, "check_mobile", "optional", "int32"},
    }},
    {"Register.proto", "im.CheckVeriCodeReq", {
        {1, "mobile", "required", "string"},
        {2, "veri_code", "required", "string"},
        {3, "type", "optional", "int32"},
    }},
    {"Register.proto", "im.CheckVeriCodeRsp", {
        {1, "uid", "optional", "int32"},
        {2, "ret_code", "required", "int32"},
        {3, "ret_message", "required", "string"},
    }},
  };
  return rows;
}

// Turns the label enum into the table's words. The returned pointers are literals, so nothing has
// to be freed or kept alive.
const char* LabelText(const FieldDescriptor* f) {
  switch (f->label()) {
    case FieldDescriptor::LABEL_REQUIRED: return "required";
    case FieldDescriptor::LABEL_OPTIONAL: return "optional";
    case FieldDescriptor::LABEL_REPEATED: return "repeated";
  }
  // Reached only for a value outside the three labels; no row uses this text, so the comparison
  // would fail visibly.
  return "?";
}

std::string TypeText(const FieldDescriptor* f) {
  // type_name() would say just "message" for such a field, which could not tell im.MsgData from
  // im.ReadedMsgInfo. The full name also carries the package and has no leading dot.
  if (f->type() == FieldDescriptor::TYPE_MESSAGE) return f->message_type()->full_name();
  // The declared type, not the C++ one: int32 and sint32 share a C++ type but encode negative
  // numbers differently, and string and bytes share one too.
  return f->type_name();
}

// Checks the file level: which files there are, in what order, and what each may contain. Messages
// are merely counted here; their contents are checked by the test that walks the table.
TEST(WireSchema, FilesRegisterInOrderWithTheirPackagesAndImports) {
  // The order matters, since names[i] is paired with files[i]. SessionMsg.proto stands at index 6,
  // ahead of Upgrade.proto at 10, which imports it.
  const std::vector<std::string> names = {
      "P2PMsg.proto",  "UserInfo.proto",      "ChgStatusNotify.proto", "Session.proto",
      "Util.proto",    "KeepAlive.proto",     "SessionMsg.proto",      "GetOrganization.proto",
      "Login.proto",   "GetSessionKey.proto", "Upgrade.proto",         "GetSessionServerList.proto",
      "Register.proto"};
  const auto& files = wire::SchemaFiles();
  // Fatal, because the loop indexes names by the size of files and a later line reads files[10].
  ASSERT_EQ(files.size(), names.size());
  // Two counters, as the conditional expression at the end of the loop picks one of them as the
  // target of +=. A package other than im is counted with the p2p messages.
  int im_messages = 0, p2p_messages = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const FileDescriptor* file = files[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(file->name(), names[i]);
    // Same pointer, not just an equal name: the table walk looks messages up in the generated
    // pool, so this ties the files listed by the runtime to the ones searched there.
    EXPECT_EQ(file, DescriptorPool::generated_pool()->FindFileByName(names[i]));
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->package(), names[i] == "P2PMsg.proto" ? "im_p2p" : "im");
    // Upgrade.proto needs one import for im.AliyunOssToken; the message types used by the others
    // are declared in the same file.
    EXPECT_EQ(file->dependency_count(), names[i] == "Upgrade.proto" ? 1 : 0);
    // With no enums, extensions or services at file level, a walk over messages covers the top
    // level of a file. Enums nested in a message are checked with that message.
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    EXPECT_EQ(file->service_count(), 0);
    (file->package() == "im" ? im_messages : p2p_messages) += file->message_type_count();
  }
  // Index 10 is Upgrade.proto in the list above. The count of 1 alone would also hold for an
  // import of a wrong file.
  EXPECT_EQ(files[10]->dependency(0)->name(), "SessionMsg.proto");
  // The twelve im files add up to 68: 7 + 8 + 10 + 1 + 1 + 15 + 11 + 4 + 1 + 4 + 3 + 3, in list
  // order. Together with the 10 of P2PMsg.proto that gives the 78 expected after the table walk.
  EXPECT_EQ(im_messages, 68);
  EXPECT_EQ(p2p_messages, 10);
}

// Walks the table, looks each message up by full name, and compares it field by field; then counts
// from the schema's side to find messages the table lacks. Fatal checks end the entire test, so a
// missing message hides the rows after it, while the non-fatal ones let the loop go on.
TEST(WireSchema, EveryMessageAndFieldAsDesigned) {
  // A set, so a repeated row cannot stand in for a missing one when the sizes are compared.
  std::set<std::string> seen;
  // Counts rows within the current file and restarts at 0 with each new one, to be compared with
  // the descriptor's index. P2PMsg.proto runs from 0 to 9, then im.GetUserInfoReq starts at 0
  // again.
  int index_in_file = 0;
  std::string current_file;
  for (const MessageRow& row : Schema()) {
    SCOPED_TRACE(row.full_name);
    // current_file is a std::string, so this compares text, not pointers. Rows of one file must be
    // adjacent: returning to a file later would restart its count at 0 and fail the order check.
    if (row.file != current_file) {
      current_file = row.file;
      index_in_file = 0;
    }
    const Descriptor* message = DescriptorPool::generated_pool()->FindMessageTypeByName(row.full_name);
    // A type that was renamed or moved to another package is not found; fatal, as the lines below
    // dereference the pointer.
    ASSERT_NE(message, nullptr);
    seen.insert(row.full_name);
    // The full name does not tell which file declares a message, as twelve files share the package
    // im.
    EXPECT_EQ(message->file()->name(), row.file);
    // The macro evaluates its arguments once, so the increment happens once per row. An exchanged
    // pair of messages fails here although both are found by name.
    EXPECT_EQ(message->index(), index_in_file++) << "declaration order";
    // The file's message count covers the top level only, so a nested type would otherwise go
    // unnoticed. Map fields are ruled out as well, since they are represented by a nested entry
    // type.
    EXPECT_EQ(message->nested_type_count(), 0);
    EXPECT_EQ(message->enum_type_count(), 0);
    // Members of a oneof clear each other when set, which the number, label and type of a field
    // would not reveal.
    EXPECT_EQ(message->oneof_decl_count(), 0);
    // Fatal, because the loop below asks for field(i) up to the row's size, and the descriptor
    // must have that many. It also catches a field added to the schema but not to the row.
    ASSERT_EQ(message->field_count(), static_cast<int>(row.fields.size()));
    for (size_t i = 0; i < row.fields.size(); ++i) {
      const FieldRow& want = row.fields[i];
      const FieldDescriptor* field = message->field(static_cast<int>(i));
      SCOPED_TRACE(want.name);
      EXPECT_EQ(field->number(), want.number);
      EXPECT_EQ(field->name(), want.name);
      // Both sides are C strings here, so EXPECT_EQ would compare addresses; in the name and type
      // checks one side is a std::string and EXPECT_EQ compares text.
      EXPECT_STREQ(LabelText(field), want.label);
      EXPECT_EQ(TypeText(field), want.type);
      // Without an explicit default an unset number reads as 0, so a reader has to test for
      // presence to tell unset from zero.
      EXPECT_FALSE(field->has_default_value());
      // Packing changes the bytes. For uid 5 and 6 in im.GetUserInfoReq the unpacked form is 08 05
      // 08 06, the packed one 0A 02 05 06.
      EXPECT_FALSE(field->is_packed());
    }
  }
  // Nothing declared beyond the table.
  int declared = 0;
  // The reverse direction: the walk above shows that each row exists, this sum finds messages that
  // have no row. One extra message would make it 79 against 78 names.
  for (const FileDescriptor* file : wire::SchemaFiles()) declared += file->message_type_count();
  EXPECT_EQ(declared, static_cast<int>(seen.size()));
  // Fixes the total itself, so that dropping a message from both the schema and the table still
  // fails. Adding one means a new row, this number, and the matching package total in the file
  // test.
  EXPECT_EQ(seen.size(), 78u);
}

// The irregular declarations the handlers depend on, spelled out.
TEST(WireSchema, IrregularFieldsKeepTheirDeclarations) {
  // Returns null both when the message is unknown and when it lacks the field, so a lookup can
  // also show that a name does not exist.
  auto field = [](const char* message, const char* name) {
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(message);
    return d ? d->FindFieldByName(name) : nullptr;
  };
  ASSERT_NE(field("im.CheckVeriCodeRsp", "uid"), nullptr);
  // uid comes first here, whereas im.LoginRsp has ret_code as 1. Both are int32, so a swap would
  // parse without an error: the bytes 08 07 10 00 mean uid 7 and ret_code 0, and swapped numbers
  // would read ret_code 7.
  EXPECT_EQ(field("im.CheckVeriCodeRsp", "uid")->number(), 1);
  EXPECT_EQ(field("im.CheckVeriCodeRsp", "ret_code")->number(), 2);
  EXPECT_EQ(field("im.CheckVeriCodeRsp", "ret_message")->number(), 3);
  EXPECT_EQ(field("im.UpdateDeptRsp", "ret_code")->number(), 2);
  // P2pMessageRsp belongs to im_p2p, so the lookup under im finds no message and the lambda gives
  // null.
  EXPECT_EQ(field("im.P2pMessageRsp", "ret_code"), nullptr);
  EXPECT_EQ(field("im_p2p.P2pMessageRsp", "ret_code")->number(), 2);
  // A response without this text still parses; in im.LoginRsp ret_message is required, and leaving
  // it out makes parsing fail.
  EXPECT_EQ(field("im_p2p.P2pMessageRsp", "ret_message")->label(), FieldDescriptor::LABEL_OPTIONAL);
  // A float is four fixed bytes behind the tag 7 * 8 + 5 = 0x3D, unlike os_version in
  // im.CheckUpgradeReq, which is a length-prefixed string.
  EXPECT_EQ(field("im.AddVersionReq", "os_version")->type(), FieldDescriptor::TYPE_FLOAT);
  // Signed here, while update_time in im.ReadedMsgInfo is uint64. Values from 0 to 2^63 - 1 encode
  // alike in both, so a mix-up would show only in the generated C++ types or with negative
  // numbers.
  EXPECT_EQ(field("im.GetOrganizationReq", "update_time")->type(), FieldDescriptor::TYPE_INT64);
  EXPECT_EQ(field("im.MsgData", "msg_time")->type(), FieldDescriptor::TYPE_UINT64);
  // Unsigned here but signed in im.LoginRsp below: an int32 of -1 takes ten varint bytes, while
  // the uint32 4294967295 takes five.
  EXPECT_EQ(field("im.MsgDataRsp", "ret_code")->type(), FieldDescriptor::TYPE_UINT32);
  EXPECT_EQ(field("im.LoginRsp", "ret_code")->type(), FieldDescriptor::TYPE_INT32);
  // string and bytes look the same on the wire, but JSON writes bytes as base64 and string as
  // text, so the declared type still matters.
  EXPECT_EQ(field("im.GetSessionKeyRsp", "sessionKey")->type(), FieldDescriptor::TYPE_STRING);
  // Checks the declaring file too, which shows that the token type comes in through the import and
  // is not a second copy in Upgrade.proto.
  EXPECT_EQ(field("im.CheckUpgradeRsp", "aliyun_oss_token")->message_type()->file()->name(),
            "SessionMsg.proto");
}

}  // namespace
