// One signed-in client for the controllers' tests in process: the chat-server
// fixture on loopback with its sign-in data and the test's data set, and the
// process-wide COvAPI signed in as user 1001 ("13800000001") on a fresh home.
// Started by the first Start and stopped once after the last test of the
// binary (a gtest environment), since the process-wide facade is made once.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "support/chat_server_process.h"

namespace orv_test {

class SignedInClient {
 public:
  static constexpr int kOwnUid = 1001;

  // Starts the fixture, loads `data_set` (a "chat.load" command), signs in
  // and asks for the session list (the local store fills a little later);
  // the facade and the session-window registry use the session data store.
  // Later calls return the running one. False (with a test failure) when
  // any step fails. `settings` go into the client's settings beside the
  // request time-out (the object store's address, say).
  static bool Start(const std::string& data_set,
                    const std::vector<std::pair<std::string, std::string>>& settings = {});
  static protocol_test::ChatServerProcess& Server();

  // A control command; false unless the fixture answered "ok".
  static bool Control(const std::string& command);
  // The bodies of the requests `cmdid` the fixture received so far (after
  // a ping, since its events may trail its answers).
  static std::vector<Json::Value> Received(int cmdid);
};

}  // namespace orv_test
