/*
 * Sets up what the chat-server connection can understand: one handler object for each pair of
 * command ids, all registered on the given filter. Handlers made without an argument stand for
 * requests; their registration lets a reply's command be traced back to the command that was sent.
 * Those given the owner receive pushes and pass the resulting notifications up to it. This has to
 * be done before frames arrive, since a frame whose command is not registered is dropped.
 */
#include "protocol/main_connection_handlers.h"

#include <memory>

#include "protocol/chat_msg_filter.h"
#include "protocol/handlers/message_hander_another_device_statu_notification_v1.h"
#include "protocol/handlers/message_hander_check_verify_code_req_v1.h"
#include "protocol/handlers/message_hander_chg_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_aliyun_oss_token_v1.h"
#include "protocol/handlers/message_hander_get_client_status_req_v1.h"
#include "protocol/handlers/message_hander_get_company_info_v1.h"
#include "protocol/handlers/message_hander_get_latest_session_msg_v1.h"
#include "protocol/handlers/message_hander_get_organization_v1.h"
#include "protocol/handlers/message_hander_get_session_info_v1.h"
#include "protocol/handlers/message_hander_get_session_key_v1.h"
#include "protocol/handlers/message_hander_get_session_msg_list_v1.h"
#include "protocol/handlers/message_hander_get_user_info_v1.h"
#include "protocol/handlers/message_hander_get_veri_code_req_v1.h"
#include "protocol/handlers/message_hander_invite_v1.h"
#include "protocol/handlers/message_hander_keep_alive_v1.h"
#include "protocol/handlers/message_hander_login_v1.h"
#include "protocol/handlers/message_hander_message_notification_v1.h"
#include "protocol/handlers/message_hander_message_send_v1.h"
#include "protocol/handlers/message_hander_organization_update_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_v1.h"
#include "protocol/handlers/message_hander_report_logout_event_v1.h"
#include "protocol/handlers/message_hander_report_readed_msg_notification_v1.h"
#include "protocol/handlers/message_hander_report_readed_msg_v1.h"
#include "protocol/handlers/message_hander_session_change_property_v1.h"
#include "protocol/handlers/message_hander_session_create_v1.h"
#include "protocol/handlers/message_hander_session_member_change_v1.h"
#include "protocol/handlers/message_hander_session_name_change_v1.h"
#include "protocol/handlers/message_hander_update_dept_req_v1.h"
#include "protocol/handlers/message_hander_update_user_info_v1.h"
#include "protocol/handlers/message_hander_user_status_change_notification_v1.h"

namespace util {

// The push handlers are given `owner` as a plain pointer and use it whenever a frame of theirs
// comes in, so it must outlive them. Calling this twice on one filter does not replace the
// handlers, because an id that is already registered keeps its first entry; the second list would
// then hold objects that receive no frames.
std::vector<MessageHanderPtr> RegisterMainConnectionHandlers(ChatMsgFilter& filter, ChatMsgOwner* owner) {
  // A new command of this connection needs an entry here. Without it the reply is dropped before
  // the waiting requests are searched, and the request runs into its time-out although the server
  // answered. The order matters only if two handlers share an id, in which case the earlier one is
  // kept.
  std::vector<MessageHanderPtr> handlers = {
      std::make_shared<MessageHanderGetSessionKeyV1>(),
      std::make_shared<MessageHanderCheckVerifyCodeReqV1>(),
      std::make_shared<MessageHanderLoginV1>(),
      std::make_shared<MessageHanderGetOrganizationV1>(),
      std::make_shared<MessageHanderKeepAliveV1>(),
      std::make_shared<MessageHanderUserStatusChangeNotificationV1>(owner),
      std::make_shared<MessageHanderGetCompanyInfoV1>(),
      std::make_shared<MessageHanderUpdateUserInfoV1>(),
      std::make_shared<MessageHanderGetUserInfoV1>(),
      std::make_shared<MessageHanderReportLogoutEventV1>(),
      std::make_shared<MessageHanderInviteV1>(),
      std::make_shared<MessageHanderGetClientStatusReqV1>(),
      std::make_shared<MessageHanderChgClientStatusReqV1>(),
      std::make_shared<MessageHanderAnotherDeviceStatuNotificationV1>(owner),
      std::make_shared<MessageHanderOrganizationUpdateNotificationV1>(owner),
      std::make_shared<MessageHanderGetVeriCodeReqV1>(),
      std::make_shared<MessageHanderUpdateDeptReqV1>(),
      std::make_shared<MessageHanderP2pTransferMessageV1>(),
      std::make_shared<MessageHanderP2pTransferMessageNotificationV1>(owner),
      std::make_shared<MessageHanderSessionCreateV1>(),
      std::make_shared<MessageHanderSessionMemberChangeV1>(),
      std::make_shared<MessageHanderSessionNameChangeV1>(),
      std::make_shared<MessageHanderGetSessionInfoV1>(),
      std::make_shared<MessageHanderSessionChangePropertyV1>(),
      std::make_shared<MessageHanderMessageSendV1>(),
      std::make_shared<MessageHanderMessageNotificationV1>(owner),
      std::make_shared<MessageHanderGetLatestSessionMsgV1>(),
      std::make_shared<MessageHanderGetSessionMsgListV1>(),
      std::make_shared<MessageHanderReportReadedMsgV1>(),
      std::make_shared<MessageHanderReportReadedMsgNotificationV1>(owner),
      std::make_shared<MessageHanderGetAliyunOssTokenV1>(),
  };
  // Each registration files both ids of a handler, for example 17 and 18 for the own profile
  // update: a received 18 leads back to 17, the id under which the request waits.
  for (const MessageHanderPtr& handler : handlers) filter.RegisterHandler(handler);
  // The list shares ownership with the filter, so a caller may drop it without ending the
  // handlers.
  return handlers;
}

}  // namespace util
