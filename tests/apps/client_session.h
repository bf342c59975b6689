// One end-to-end client session: the chat-server fixture with a known
// account, and orvane-cli processes with their own home folder, configured
// (before they start) to find the server through the fixture's server-list
// port. Ends exactly the processes it started.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/chat_server_process.h"
#include "cli_process.h"

namespace testing_support {

constexpr char kAccount[] = "13800000001";
constexpr char kPassword[] = "demo-password";
constexpr int kUid = 1001;
// A value in a session's settings that leaves the key without a row.
constexpr char kNoRow[] = "\x01<no row>";

// A timed figure of an assertion: doubled when ORV_SANITIZED=1.
int ScaledMs(int ms);

class ClientSession {
 public:
  // `settings` are configuration rows of the client's home; the account's
  // digest is made from `password` with this process's legacy code page.
  explicit ClientSession(const std::map<std::string, std::string>& settings = {},
                         const std::string& account_extra = "", const std::string& password = kPassword);
  ~ClientSession();

  bool ok() const { return ok_; }
  protocol_test::ChatServerProcess& server() { return server_; }
  const std::string& home() const { return home_; }
  std::string Digest() const;

  // Starts orvane-cli reading from its input (the password on descriptor 3,
  // `second_secret` when given on descriptor 4), on `home` (default: home()).
  std::unique_ptr<CliProcess> StartCli(const std::string& password = kPassword,
                                       const std::string* second_secret = nullptr, const std::string& home = "");
  // login, then the login result; true when the client signed in.
  // `options` follow the login's words; by default the organisation is not
  // loaded (a fixture without a data set leaves its request unanswered).
  bool SignIn(CliProcess& cli, Json::Value* result = nullptr, const std::string& options = "--no-load",
              const std::string& account = kAccount);
  // A further account of the fixture in company 7 and a home of its own with
  // the same settings, for a second client; false when either failed.
  bool AddAccount(const std::string& account, int uid, const std::string& password, std::string* home);
  // Loads an empty chat data set whose object-store token is the object-store
  // fixture's test credentials; false when the fixture refused it.
  bool LoadObjectStoreToken();
  // Reads until the connection statuses seen since the start equal `expected`.
  bool WaitStatuses(CliProcess& cli, const std::vector<int>& expected, int timeout_ms);
  // The arrival times (the fixture's clock, ms) of the next `count`
  // keep-alives; fewer when one does not come within timeout_ms of the one
  // before. Taken where the frames arrive, so that the test's own lateness in
  // reading the events does not enter the gaps.
  std::vector<int64_t> KeepAliveArrivals(int count, int timeout_ms);
  // A stored configuration value of the home (after the client ended).
  std::string StoredConfiguration(const std::string& key);

 private:
  bool SendAccounts();
  bool ConfigureHome(const std::string& home);

  protocol_test::ChatServerProcess server_;
  std::string home_;
  std::vector<std::string> more_homes_;
  std::vector<std::string> accounts_;  // the entries of the accounts op
  std::map<std::string, std::string> rows_;
  std::string password_;
  bool ok_ = false;
  std::vector<int> statuses_;
  size_t keep_alive_cursor_ = 0;
};

}  // namespace testing_support
