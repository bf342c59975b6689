/*
 * Holds two constant tables, one for requests this client sends and one for pushes it receives,
 * and looks rows up by id. RunRequest goes through FindRequestCommand to get the login check,
 * time-out and resend flag it passes to SyncSendRecieve, so changing a row here changes how that
 * request is sent. The tables stay separate because an id such as 121 or 1101 is a request in one
 * and a push in the other.
 */
#include "protocol/command_table.h"

namespace util {

namespace {
constexpr CommandConnection kMain = CommandConnection::kMain;
}  // namespace

// Built on the first call, which C++ makes thread-safe, and never changed afterwards, so pointers
// into it stay good until static destruction at exit. Rows are filled by position: two swapped
// bools would still compile, so keep to the column order. Do not compute a reply id as send id
// plus one, since 1009 is answered by 1110.
const std::vector<RequestCommand>& RequestCommands() {
  static const std::vector<RequestCommand> table = {
      // send, reply, handler, login, time-out s, resend, connection, sent
      {1, 2, "util::MessageHanderGetSessionServerListV1", false, 10, false, CommandConnection::kServerList, true},
      {3, 4, "util::MessageHanderGetSessionKeyV1", false, 10, false, kMain, true},
      {5, 6, "util::MessageHanderCheckVerifyCodeReqV1", false, 10, false, kMain, true},
      {7, 8, "util::MessageHanderLoginV1", false, 10, false, kMain, true},
      {9, 10, "util::MessageHanderGetOrganizationV1", true, 20, false, kMain, true},
      {11, 12, "util::MessageHanderKeepAliveV1", true, 10, false, kMain, true},
      {15, 16, "util::MessageHanderGetCompanyInfoV1", false, 10, false, kMain, false},
      {17, 18, "util::MessageHanderUpdateUserInfoV1", true, 10, false, kMain, true},
      {19, 20, "util::MessageHanderGetUserInfoV1", true, 10, false, kMain, true},
      {21, 22, "util::MessageHanderReportLogoutEventV1", false, 10, false, kMain, false},
      {23, 24, "util::MessageHanderInviteV1", false, 10, false, kMain, false},
      {30, 31, "util::MessageHanderGetClientStatusReqV1", true, 10, false, kMain, true},
      {32, 33, "util::MessageHanderChgClientStatusReqV1", true, 10, false, kMain, true},
      {60, 61, "util::MessageHanderGetVeriCodeReqV1", false, 10, false, kMain, true},
      {70, 71, "util::MessageHanderUpdateDeptReqV1", false, 10, false, kMain, false},
      {121, 122, "util::MessageHanderP2pTransferMessageV1", false, 5, true, kMain, true},
      {1001, 1002, "util::MessageHanderSessionCreateV1", true, 10, false, kMain, true},
      {1003, 1004, "util::MessageHanderSessionMemberChangeV1", true, 10, false, kMain, true},
      {1005, 1006, "util::MessageHanderSessionNameChangeV1", true, 10, false, kMain, true},
      {1007, 1008, "util::MessageHanderGetSessionInfoV1", true, 10, false, kMain, true},
      {1009, 1110, "util::MessageHanderSessionChangePropertyV1", true, 10, false, kMain, true},
      {1101, 1102, "util::MessageHanderMessageSendV1", true, 10, true, kMain, true},
      {1103, 1104, "util::MessageHanderGetLatestSessionMsgV1", true, 20, false, kMain, true},
      {1105, 1106, "util::MessageHanderGetSessionMsgListV1", true, 10, false, kMain, true},
      {1107, 1108, "util::MessageHanderReportReadedMsgV1", true, 10, false, kMain, true},
      {1200, 1201, "util::MessageHanderGetAliyunOssTokenV1", true, 30, false, kMain, true},
      {1300, 1301, "util::MessageHanderUpgradeV1", false, 10, false, CommandConnection::kUpgrade, true},
      {50003, 50004, "util::MessageHanderP2pDirectGetFileByUrlV1", false, 5, false, CommandConnection::kOutgoingPeer,
       true},
      {50005, 50006, "util::MessageHanderP2pDirectFinishFileTransferV1", false, 5, false,
       CommandConnection::kOutgoingPeer, true},
  };
  return table;
}

// Three ids in a row can differ: push 121 is filed under 122 and handed up as type 50001, and 1107
// becomes type 1108. An answer id alone does not mean an answer is sent: 50 is filed under 51 with
// its answered flag false.
const std::vector<PushCommand>& PushCommands() {
  static const std::vector<PushCommand> table = {
      // push, answer/filed under, handler, notification type, answered, connection
      {13, 13, "util::MessageHanderUserStatusChangeNotificationV1", 13, false, kMain},
      {36, 36, "util::MessageHanderAnotherDeviceStatuNotificationV1", 36, false, kMain},
      {50, 51, "util::MessageHanderOrganizationUpdateNotificationV1", 50, false, kMain},
      {121, 122, "util::MessageHanderP2pTransferMessageNotificationV1", 50001, true, kMain},
      {1101, 1102, "util::MessageHanderMessageNotificationV1", 1101, true, kMain},
      {1107, 1108, "util::MessageHanderReportReadedMsgNotificationV1", 1108, true, kMain},
      {50003, 50004, "util::MessageHanderP2pDirectGetFileByUrlNotificationV1", 50003, true,
       CommandConnection::kAcceptedPeer},
      {50005, 50006, "util::MessageHanderP2pDirectFinishFileTransferNotificationV1", 50005, true,
       CommandConnection::kAcceptedPeer},
  };
  return table;
}

// Scans in table order and returns the first match, so a second row with the same send id would
// never be found. Reply ids are not searched: 11 finds the keep-alive row, 12 gives null.
// RunRequest turns null into kNoReply without sending.
const RequestCommand* FindRequestCommand(uint16_t send_id) {
  for (const RequestCommand& c : RequestCommands())
    if (c.send_id == send_id) return &c;
  return nullptr;
}

// Matches the incoming id, not the one the handler is filed under: 50 finds a row, 51 gives null.
const PushCommand* FindPushCommand(uint16_t push_id) {
  for (const PushCommand& c : PushCommands())
    if (c.push_id == push_id) return &c;
  return nullptr;
}

}  // namespace util
