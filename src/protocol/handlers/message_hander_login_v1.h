// Login (7/8) on a keyed chat-server connection: the user's own sign-in, or
// the automatic re-login after a reconnect.
#pragma once

#include <string>

#include "protocol/handler_steps.h"
#include "records/account_data.h"
#include "records/responses.h"

namespace util {

class MessageHanderLoginV1 : public RequestHander<7, 8> {
 public:
  // The server's code for an account that is already signed in; a login
  // that gets it has succeeded like one that gets 0.
  static constexpr int kAlreadySignedIn = -1004;

  // Sends the account name and the password digest (header uid 1). A first
  // login carries the client description; a relogin carries the re-login
  // mark instead. For a reply code of 0 or -1004 the user, the companies and
  // the bucket names are copied into `out`. Nothing of the request is logged.
  // Blocks up to 10 s per try, three tries.
  [[nodiscard]] static int SyncSendMessage(const uiadaptor::ClientInfo& client, uiadaptor::LoginRsp* out,
                                           const std::string& user_name, const std::string& password,
                                           ChatMsgFilter* filter, bool relogin);
};

}  // namespace util
