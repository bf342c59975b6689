// Server list (1/2): where the chat servers and the upgrade service are.
// Travels on a short connection of its own to the server-list service.
#pragma once

#include <string>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderGetSessionServerListV1 : public RequestHander<1, 2> {
 public:
  // Asks for every kind of server and keeps, in the server's order, the chat
  // servers (type 1) and the upgrade services (type 2) that carry an address
  // and a port. Blocks up to 10 s per try, three tries.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uiadaptor::GetServerListRsp* list);

  // The same on a connection of its own to host:port, released before the
  // call returns; kShortConnectionFailed when it cannot connect.
  [[nodiscard]] static int SyncSendOnShortConnection(const std::string& host, const std::string& port,
                                                     uiadaptor::GetServerListRsp* list, double timeout_scale = 1.0);
};

}  // namespace util
