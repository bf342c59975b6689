// What the protocol needs of the layer above it. The protocol reaches the
// business layer only through this interface; the business routines implement
// it (tests implement a small fake that follows the same status rules).
#pragma once

#include <string>

#include "records/notifications.h"
#include "records/organization_data.h"

namespace bussiness {

// The business layer's view of the chat-server connection. Starts at
// LOGGED_OUT; once a logout has set LOGGED_OUT no other value is taken.
enum LoginConnectionStatus {
  CONNECTION_STATUS_ONLINE = 0,
  CONNECTION_STATUS_OFFLINE = 1,
  CONNECTION_STATUS_RECONNECTING = 2,
  CONNECTION_STATUS_LOGGED_OUT = 3,
};

}  // namespace bussiness

namespace util {

// The owner of a filter. Every call may come from a business thread or from a
// connection's I/O thread, as noted; none may be made while a protocol lock is
// held unless noted.
class ChatMsgOwner {
 public:
  virtual ~ChatMsgOwner() = default;

  // The connection status, after waking and waiting for a reconnect where the
  // status asks for it. Blocks up to the reconnect wait (20 s, scaled by the
  // filter's time-out scale). Called on the requesting thread.
  virtual int CheckLoginConnection() = 0;

  // Whether the background-thread object exists; without it nothing can
  // reconnect and the calls below do nothing.
  virtual bool HasBackgroundThreadUtil() const = 0;
  // Status 1 becomes 2 and the reconnect thread is signalled; 2 only signals.
  virtual void WakeUpAutoReConnect() = 0;
  // The link closed (the server closed it, or a read or write failed) while
  // a signed-in request waited for its reply. Taken as CheckLoginConnection
  // takes a closed socket while online: status 0 becomes 2 and the reconnect
  // thread is signalled; any other status, or a link already back, is left
  // as it is. Never waits for the reconnect. Called on the requesting thread.
  virtual void OnRequestLinkLost() = 0;
  // Marks the connection offline, closes the socket and cancels every
  // waiting request (the filter's ClearSyncMsgContexts). Must not be called
  // on the connection's I/O thread.
  virtual void OnConnectionClosed() = 0;
  // Records that the direct link that served `transfer_name` closed. Called on
  // the peer listener's I/O thread with that link's session mutex held.
  virtual void AddClosedDirectConnection(const std::string& transfer_name) = 0;
  // Forgets an accepted peer link (the peer listener's remove_session); does
  // nothing without a listener. Same thread and lock as above.
  virtual void RemovePeerSession(int peer_id) = 0;

  // The entry of every push: queues the notification for a business thread.
  // Called on the I/O thread; never blocks on network or disk.
  virtual void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) = 0;

  // Cache look-ups of the organisation push; false leaves `out` unchanged.
  virtual bool FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) = 0;
  virtual bool FindDepartmentById(int department_id, uiadaptor::DepartmentData* out) = 0;
  virtual bool FindCompanyById(int cid, uiadaptor::CompanyData* out) = 0;
};

}  // namespace util
