/*
 * Looks up the chat and upgrade servers. SyncSendMessage does the exchange over a filter it is
 * given and keeps the usable addresses; SyncSendOnShortConnection opens a connection just for this
 * and then runs the same exchange over it.
 */
#include "protocol/handlers/message_hander_get_session_server_list_v1.h"

#include "protocol/short_connection.h"
#include "wire/GetSessionServerList.pb.h"

namespace util {

namespace {
constexpr int kChatServer = 1;
constexpr int kUpgradeServer = 2;
}  // namespace

int MessageHanderGetSessionServerListV1::SyncSendMessage(ChatMsgFilter* filter, uiadaptor::GetServerListRsp* list) {
  im::GetSessionServerListReq request;
  request.set_server_type(0);
  im::GetSessionServerListRsp reply;
  return RunRequest(filter, kSend, 0, 0, &request, &reply, list, [&] {
    for (const im::ServerInfo& info : reply.server_info_list()) {
      const bool known = info.server_type() == kChatServer || info.server_type() == kUpgradeServer;
      // An entry of another type, or one lacking address or port, is skipped, so the list can end
      // up empty although the request succeeded.
      if (!known || !info.has_server_ip() || !info.has_server_port()) continue;
      uiadaptor::ServerAddressData address;
      address.type = info.server_type();
      address.ip = info.server_ip();
      address.port = std::to_string(info.server_port());
      list->server_list.push_back(std::move(address));
    }
  });
}

int MessageHanderGetSessionServerListV1::SyncSendOnShortConnection(const std::string& host, const std::string& port,
                                                                   uiadaptor::GetServerListRsp* list,
                                                                   double timeout_scale) {
  ShortConnection link(std::make_shared<MessageHanderGetSessionServerListV1>(), timeout_scale);
  // Returns before anything is sent, leaving the caller's list untouched.
  if (!link.Connect(host, port)) return kShortConnectionFailed;
  // The call finishes before `link` goes out of scope, so the connection lives as long as the
  // exchange needs its filter.
  return SyncSendMessage(link.Filter(), list);
}

}  // namespace util
