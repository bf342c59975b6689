// One signed-in client for the controllers' tests in process: the chat-server
// fixture on loopback with its sign-in data and the test's data set, and the
// process-wide COvAPI signed in (by default as user 1001 "13800000001") on a
// fresh home. Started by the first Start and stopped once after the last test
// of the binary (a gtest environment), since the process-wide facade is made
// once.
#pragma once

#include <json/json.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/chat_server_process.h"

class COvAPI;

namespace orv_test {

// How Start signs in.
struct SignInSetUp {
  // A "chat.load" command; none when empty.
  std::string data_set;
  // Control commands sent before the data set (an "accounts" table, say).
  std::vector<std::string> controls;
  // Settings of the client beside the request time-out (the object store's
  // address, say).
  std::vector<std::pair<std::string, std::string>> settings;
  // CLIENT_REQUEST_TIMEOUT_MS; 0 leaves the facade's own.
  int request_timeout_ms = 3000;
  std::wstring account = L"13800000001";
  std::wstring password = L"secret";
  // Called after the sign-in, before the loads (the application's handlers,
  // say).
  std::function<void(COvAPI&)> after_sign_in;
  // After the sign-in, as the main panel does: the organisation loaded and
  // the session list asked for; false leaves it to the test (the panel's
  // own load, say).
  bool load_organisation = true;
  bool load_sessions = true;
};

class SignedInClient {
 public:
  static constexpr int kOwnUid = 1001;

  // Starts the fixture, sends the set-up's commands, signs in and loads as
  // `how` says; the facade and the session-window registry use the session
  // data store, the temporary folder is <root>/temp and the resources are the
  // build's skin. Later calls return the running one. False (with a test
  // failure) when any step fails.
  static bool Start(const SignInSetUp& how);
  // The same as user 1001 with `data_set` and `settings`, loaded.
  static bool Start(const std::string& data_set,
                    const std::vector<std::pair<std::string, std::string>>& settings = {});
  static protocol_test::ChatServerProcess& Server();
  // The client's folder: <root>/home, <root>/temp, <root>/run.
  static const std::string& Root();

  // A control command; false unless the fixture answered "ok".
  static bool Control(const std::string& command);
  // The bodies of the requests `cmdid` the fixture received so far (after
  // a ping, since its events may trail its answers).
  static std::vector<Json::Value> Received(int cmdid);
};

}  // namespace orv_test
