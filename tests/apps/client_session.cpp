/*
 * Builds an isolated end-to-end setup: a fixture server that knows one account, and a temporary
 * home whose configuration rows lead orvane-cli to it. The constructor must finish with ok() true
 * before StartCli is of use, because the rows hold the port the server got when it started. SignIn
 * and WaitStatuses then read the process's JSON lines and share one list of connection statuses,
 * which StartCli empties. KeepAliveArrivals asks the fixture instead of the client. The destructor
 * stops the server and deletes the homes.
 */
#include "client_session.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "cli_commands.h"
#include "store/database_util.h"

namespace testing_support {

// Only the exact value "1" doubles the time: ScaledMs(15000) then gives 30000, while an unset
// variable or "true" leaves 15000.
int ScaledMs(int ms) {
  const char* s = std::getenv("ORV_SANITIZED");
  return s && std::strcmp(s, "1") == 0 ? ms * 2 : ms;
}

namespace {

// mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
// pattern. An empty TMPDIR counts as unset, and "" tells the callers that no folder was made.
std::string MakeHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_e2e_XXXXXX";
  std::vector<char> b(pattern.begin(), pattern.end());
  b.push_back('\0');
  if (!mkdtemp(b.data())) return "";
  return b.data();
}

// The strings are joined without JSON escaping, so they must hold no quotes or backslashes.
// `extra` follows the companies array directly, so a non-empty one has to begin with its own
// comma.
std::string AccountEntry(const std::string& account, const std::string& digest, int uid, const std::string& name,
                         const std::string& extra) {
  return "\"" + account + "\":{\"digest\":\"" + digest + "\",\"uid\":" + std::to_string(uid) + ",\"name\":\"" +
         name + "\",\"companies\":[{\"cid\":7,\"short_name\":\"Demo\",\"is_admin\":1,\"oa_url\":\"https://oa.example/7\"}]" +
         extra + "}";
}

}  // namespace

// Each early return leaves ok_ false, which the tests check before anything else.
ClientSession::ClientSession(const std::map<std::string, std::string>& settings, const std::string& account_extra,
                             const std::string& password)
    : password_(password) {
  home_ = MakeHome();
  if (home_.empty()) return;
  if (!server_.Start()) return;
  accounts_.push_back(AccountEntry(kAccount, Digest(), kUid, "Demo User", account_extra));
  // The sign-in module's answers (server list, key, keep-alive), then the account.
  if (server_.Control(R"({"op":"signin.data"})")["event"].asString() != "ok") return;
  if (!SendAccounts()) return;
  // Keep-alives answered with an interval of 60 s unless a test says otherwise.
  server_.Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
  rows_ = {
      {"IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1"},
      {"IP_DISTRIBUTOR_SERVICEPORT", std::to_string(server_.Port("serverlist"))},
      {"ENABLE_LOGGING", "1"},
      {"ENABLE_WINDOWS_CRASH_EVENT", "0"},
  };
  // The session's settings overwrite the defaults first, and the kNoRow entries are dropped
  // afterwards. That order lets a setting of ENABLE_LOGGING to kNoRow remove the default row too.
  for (const auto& [key, value] : settings) rows_[key] = value;
  for (auto it = rows_.begin(); it != rows_.end();) it = it->second == kNoRow ? rows_.erase(it) : std::next(it);
  ok_ = ConfigureHome(home_);
}

// Sends the whole list of entries each time, so an account added later travels together with the
// earlier ones.
bool ClientSession::SendAccounts() {
  std::string command = "{\"op\":\"accounts\",\"accounts\":{";
  for (size_t i = 0; i < accounts_.size(); ++i) command += (i ? "," : "") + accounts_[i];
  command += "}}";
  return server_.Control(command.c_str())["event"].asString() == "ok";
}

bool ClientSession::ConfigureHome(const std::string& home) {
  util::DatabaseUtil store;
  store.SetBaseFolder(home);
  if (!store.OpenCommonDatabase()) return false;
  for (const auto& [key, value] : rows_)
    if (!store.InsertConfiguration(key, value)) return false;
  return true;
}

// The new home is noted in more_homes_ before the steps that can still fail, so the destructor
// removes it even when this returns false.
bool ClientSession::AddAccount(const std::string& account, int uid, const std::string& password, std::string* home) {
  *home = MakeHome();
  if (home->empty()) return false;
  more_homes_.push_back(*home);
  accounts_.push_back(AccountEntry(account, cli::MakePasswordDigest(cli::kDefaultPasswordSalt, password), uid,
                                   "User " + std::to_string(uid), ""));
  return SendAccounts() && ConfigureHome(*home);
}

bool ClientSession::LoadObjectStoreToken() {
  Json::Value load;
  load["op"] = "chat.load";
  load["data"]["sessions"] = Json::Value(Json::arrayValue);
  Json::Value& token = load["data"]["token"];
  token["accessKeyId"] = "test-id";
  token["accessKeySecret"] = "test-secret";
  token["securityToken"] = "test-token";
  token["expire_seconds"] = "3600";
  return server_.Control(load)["event"].asString() == "ok";
}

ClientSession::~ClientSession() {
  server_.Stop();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  for (const std::string& home : more_homes_) std::filesystem::remove_all(home, ec);
}

std::string ClientSession::Digest() const { return cli::MakePasswordDigest(cli::kDefaultPasswordSalt, password_); }

std::unique_ptr<CliProcess> ClientSession::StartCli(const std::string& password, const std::string* second_secret,
                                                   const std::string& home) {
  // The list is shared by all processes of this session: starting a second one also forgets the
  // statuses seen from the first.
  statuses_.clear();
  return std::make_unique<CliProcess>(ORV_CLI_BIN, std::vector<std::string>{"--home", home.empty() ? home_ : home},
                                      &password, second_secret);
}

// The time limit applies to each line read, not to the whole sign-in. On a timeout `*result` stays
// untouched. An rcode of -1004 counts as signed in, just like 0.
bool ClientSession::SignIn(CliProcess& cli, Json::Value* result, const std::string& options,
                           const std::string& account) {
  cli.Send("login " + account + " --password-fd 3" + (options.empty() ? "" : " " + options));
  Json::Value v;
  for (;;) {
    if (!cli.ReadJson(v, ScaledMs(15000))) return false;
    if (v["event"].asString() == "notification" && v["type"].asInt() == 100003) statuses_.push_back(v["status"].asInt());
    if (v["event"].asString() == "result" && v["command"].asString() == "login") break;
  }
  if (result) *result = v;
  return v["code"].asInt() == 0 && (v["rcode"].asInt() == 0 || v["rcode"].asInt() == -1004);
}

// Order and number must match exactly. With {2, 3} expected and 1 seen, one more status is read;
// the list is then as long as the expected one but different, can no longer become equal, and the
// wait fails before its time is up.
bool ClientSession::WaitStatuses(CliProcess& cli, const std::vector<int>& expected, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (statuses_ != expected) {
    if (statuses_.size() >= expected.size()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    Json::Value v;
    if (left.count() <= 0 || !cli.ReadJson(v, static_cast<int>(left.count()))) return false;
    if (v["event"].asString() == "notification" && v["type"].asInt() == 100003) statuses_.push_back(v["status"].asInt());
  }
  return true;
}

// The cursor is a member, so a later call goes on after the keep-alives already taken. The timeout
// starts anew for each one: three at 2000 ms may take up to 6 s.
std::vector<int64_t> ClientSession::KeepAliveArrivals(int count, int timeout_ms) {
  std::vector<int64_t> arrivals;
  for (int i = 0; i < count; ++i) {
    const auto event = server_.WaitEvent(protocol_test::ChatServerProcess::Received(11),
                                         std::chrono::milliseconds(timeout_ms), &keep_alive_cursor_);
    if (!event || !(*event)["atMs"].isNumeric()) break;
    arrivals.push_back((*event)["atMs"].asInt64());
  }
  return arrivals;
}

std::string ClientSession::StoredConfiguration(const std::string& key) {
  util::DatabaseUtil store;
  store.SetBaseFolder(home_);
  std::string value;
  if (!store.OpenCommonDatabase() || !store.GetConfiguration(key, &value)) return "<none>";
  return value;
}

}  // namespace testing_support
