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

int ScaledMs(int ms) {
  const char* s = std::getenv("ORV_SANITIZED");
  return s && std::strcmp(s, "1") == 0 ? ms * 2 : ms;
}

ClientSession::ClientSession(const std::map<std::string, std::string>& settings, const std::string& account_extra,
                             const std::string& password)
    : password_(password) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_e2e_XXXXXX";
  std::vector<char> b(pattern.begin(), pattern.end());
  b.push_back('\0');
  if (!mkdtemp(b.data())) return;
  home_ = b.data();
  if (!server_.Start()) return;
  const std::string accounts = std::string("{\"op\":\"accounts\",\"accounts\":{\"") + kAccount + "\":{\"digest\":\"" +
                               Digest() + "\",\"uid\":" + std::to_string(kUid) +
                               ",\"name\":\"Demo User\",\"companies\":[{\"cid\":7,\"short_name\":\"Demo\","
                               "\"is_admin\":1,\"oa_url\":\"https://oa.example/7\"}]" +
                               account_extra + "}}}";
  // The sign-in module's answers (server list, key, keep-alive), then the account.
  if (server_.Control(R"({"op":"signin.data"})")["event"].asString() != "ok") return;
  if (server_.Control(accounts.c_str())["event"].asString() != "ok") return;
  // Keep-alives answered with an interval of 60 s unless a test says otherwise.
  server_.Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
  std::map<std::string, std::string> rows = {
      {"IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1"},
      {"IP_DISTRIBUTOR_SERVICEPORT", std::to_string(server_.Port("serverlist"))},
      {"ENABLE_LOGGING", "1"},
      {"ENABLE_WINDOWS_CRASH_EVENT", "0"},
  };
  for (const auto& [key, value] : settings) rows[key] = value;
  for (auto it = rows.begin(); it != rows.end();) it = it->second == kNoRow ? rows.erase(it) : std::next(it);
  util::DatabaseUtil store;
  store.SetBaseFolder(home_);
  if (!store.OpenCommonDatabase()) return;
  for (const auto& [key, value] : rows)
    if (!store.InsertConfiguration(key, value)) return;
  ok_ = true;
}

ClientSession::~ClientSession() {
  server_.Stop();
  std::error_code ec;
  if (!home_.empty()) std::filesystem::remove_all(home_, ec);
}

std::string ClientSession::Digest() const { return cli::MakePasswordDigest(cli::kDefaultPasswordSalt, password_); }

std::unique_ptr<CliProcess> ClientSession::StartCli(const std::string& password) {
  statuses_.clear();
  return std::make_unique<CliProcess>(ORV_CLI_BIN, std::vector<std::string>{"--home", home_}, &password);
}

bool ClientSession::SignIn(CliProcess& cli, Json::Value* result, const std::string& options) {
  cli.Send(std::string("login ") + kAccount + " --password-fd 3" + (options.empty() ? "" : " " + options));
  Json::Value v;
  for (;;) {
    if (!cli.ReadJson(v, ScaledMs(15000))) return false;
    if (v["event"].asString() == "notification" && v["type"].asInt() == 100003) statuses_.push_back(v["status"].asInt());
    if (v["event"].asString() == "result" && v["command"].asString() == "login") break;
  }
  if (result) *result = v;
  return v["code"].asInt() == 0 && (v["rcode"].asInt() == 0 || v["rcode"].asInt() == -1004);
}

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
