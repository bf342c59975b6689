// The command ids of the client protocol as data: every request with its
// reply id, login check, time-out and resend flag, and every push with the
// answer id its handler is filed under. Request functions take their
// SyncSendRecieve arguments from here, so the figures live in one place.
#pragma once

#include <cstdint>
#include <vector>

namespace util {

// The connection a command travels on.
enum class CommandConnection {
  kMain,          // the chat server
  kServerList,    // short connection to the server-list service
  kUpgrade,       // short connection to the upgrade service
  kOutgoingPeer,  // a direct link this client opened
  kAcceptedPeer,  // a direct link the peer listener accepted
};

struct RequestCommand {
  uint16_t send_id;
  uint16_t reply_id;
  const char* handler;  // the handler class
  bool need_login;
  int timeout_seconds;
  bool resend;
  CommandConnection connection;
  bool ever_sent;  // false: registered on the main connection, never sent
};

struct PushCommand {
  uint16_t push_id;
  uint16_t send_id;  // the id the handler answers with and is filed under
  const char* handler;
  int notification_type;  // the type code of the notification handed up
  bool answered;          // the business layer acknowledges it
  CommandConnection connection;
};

const std::vector<RequestCommand>& RequestCommands();
const std::vector<PushCommand>& PushCommands();
// Null when the id is not in the table.
const RequestCommand* FindRequestCommand(uint16_t send_id);
const PushCommand* FindPushCommand(uint16_t push_id);

}  // namespace util
