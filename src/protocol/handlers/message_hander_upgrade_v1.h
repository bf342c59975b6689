// Upgrade check (1300/1301): is there a newer client, and the temporary
// object-store credentials to fetch it. Travels on a short connection of its
// own to the upgrade service, without login check.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/handler_steps.h"
#include "records/responses.h"

namespace util {

class MessageHanderUpgradeV1 : public RequestHander<1300, 1301> {
 public:
  // Sends the running client's version and companies; `uid` is both the
  // header uid and the request's user id. For a reply code of 0 the upgrade
  // facts and, when present, the token go into `out` (the token's secret and
  // security token are never logged). Blocks up to 10 s per try, three tries.
  [[nodiscard]] static int SyncSendMessage(ChatMsgFilter* filter, uint32_t uid, int version, int client_cid,
                                           int user_cid, uiadaptor::CheckUpgradeRsp* out,
                                           const std::string& version_name, const std::string& os_version);

  // The same on a connection of its own to host:port, released before the
  // call returns; kShortConnectionFailed when it cannot connect.
  [[nodiscard]] static int SyncSendOnShortConnection(const std::string& host, const std::string& port, uint32_t uid,
                                                     int version, int client_cid, int user_cid,
                                                     uiadaptor::CheckUpgradeRsp* out, const std::string& version_name,
                                                     const std::string& os_version, double timeout_scale = 1.0);
};

}  // namespace util
