/*
 * Runs the local WebSocket server and keeps track of which page connection belongs to which
 * company. start() loads the certificate, opens the port, and starts the event loop and the cache
 * thread; stop() undoes this under the same lifecycle lock. The server calls back through
 * OnUpgrade, OnOpen, OnMessage and OnClose, which check a page, list it, pass on its messages and
 * remove it. endpoints_mutex_ guards both the endpoint map and company_of_connection_; where an
 * endpoint's own mutex is needed as well, it is taken second.
 */
#include "webbridge/bridge_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log_manager.h"
#include "common/string_format.h"
#include "platform/dialog/dialog.h"
#include "uiadaptor/web_bridge.h"
#include "webbridge/bridge_origin.h"

namespace Websocket {
namespace {

using platform::wss::ConnectionId;

constexpr int kCloseNormal = 1000;

int ToLogLevel(platform::wss::LogLevel level) {
  switch (level) {
    case platform::wss::LogLevel::kDebug: return LOG_LEVEL_DEBUG;
    case platform::wss::LogLevel::kInfo: return LOG_LEVEL_INFO;
    case platform::wss::LogLevel::kWarning: return LOG_LEVEL_WARNING;
    case platform::wss::LogLevel::kError: return LOG_LEVEL_ERROR;
  }
  // Reached only by a value outside the enumeration.
  return LOG_LEVEL_INFO;
}

}  // namespace

// The commands a page sends on its own account. recv_msg passes them on without looking for a
// waiting notice, so a number added here can no longer serve as the cmdid of an answer.
bool IsPageCommand(int cmdid) {
  return cmdid == 11 || cmdid == 14 || cmdid == 16 || cmdid == 18 || cmdid == 19 || cmdid == 20;
}

// Origins are normalised once, and those that cannot be are left out. OnUpgrade reads this set
// without a lock, so it must not change after construction.
BridgeServer::BridgeServer(const BridgeOptions& options) : options_(options) {
  for (const std::string& origin : options_.allowed_origins) {
    const std::string normal = NormaliseOrigin(origin);
    if (!normal.empty()) allowed_origins_.insert(normal);
  }
}

BridgeServer::~BridgeServer() { stop(); }

// A second call while running does nothing. On failure the port stays or returns to 0 and running_
// stays false, so a later call can try again.
void BridgeServer::start() {
  std::lock_guard<std::mutex> hold(lifecycle_mutex_);
  if (running_) return;
  std::vector<std::string> notes;
  const BridgeCertificate certificate =
      LoadBridgeCertificate(options_.admin_cert_folder, options_.user_cert_folder, &notes);
  for (const std::string& note : notes) WriteLevelLog(LOG_LEVEL_WARNING, "Websocket: %s", note.c_str());
  {
    std::lock_guard<std::mutex> pin(pin_mutex_);
    pin_ = certificate.pin;
  }
  platform::wss::ServerOptions server_options;
  server_options.first_port = options_.first_port;
  server_options.port_tries = options_.port_tries;
  server_options.handshake_timeout = options_.upgrade_timeout;
  server_options.max_message = options_.max_message;
  auto server = std::make_unique<platform::wss::Server>(server_options, this);
  const platform::wss::ListenResult listened = server->Listen();
  // A socket error is shown to the user in a message box, whereas a range of busy ports is only
  // logged.
  if (listened.socket_failed) {
    const int error_number = listened.error_number;
    const std::string text = StringFormat("创建本地端口失败,错误信息:\r\n%s\r\n错误码:%d\r\n请检查TCP/IP协议是否正确安装或者LSP是否被劫持.",
                                          std::strerror(error_number), error_number);
    WriteLevelLog(LOG_LEVEL_ERROR, "Websocket: the listener cannot be opened: %s (%d); no web bridge",
                  std::strerror(error_number), error_number);
    platform::ShowMessageBox(text, "错误");
    return;
  }
  if (listened.port == 0) {
    // The last port tried is first + tries - 1: 9000 with 3 tries covers 9000 to 9002.
    WriteLevelLog(LOG_LEVEL_WARNING, "Websocket: ports %d to %d are all in use; no web bridge", options_.first_port,
                  options_.first_port + options_.port_tries - 1);
    port_ = 0;
    return;
  }
  platform::wss::TlsSettings tls;
  tls.certificate_pem = certificate.certificate_pem;
  tls.private_key_pem = certificate.private_key_pem;
  const std::string dh_file = options_.admin_cert_folder + "/dh512.pem";
  if (!options_.admin_cert_folder.empty() && access(dh_file.c_str(), F_OK) == 0) tls.dh_file = dh_file;
  // Cleared before the threads start, because msg_cache_thread returns at once when it finds the
  // flag set.
  stopping_ = false;
  // Set before the loop runs, because OnUpgrade compares the Host header with this port from the
  // first request on.
  port_ = listened.port;
  if (!server->Start(tls)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Websocket: the event loop could not start; no web bridge");
    port_ = 0;
    return;
  }
  server_ = std::move(server);
  // Published for senders, which read it without the lifecycle lock. It has to be set before the
  // cache thread starts, or send_msg would find no server and put the notice back in the cache.
  live_server_ = server_.get();
  cache_thread_ = platform::StartThread([this] { msg_cache_thread(); });
  running_ = true;
  WriteLevelLog(LOG_LEVEL_INFO, "Websocket: listening on 127.0.0.1:%d", port_.load());
}

// Each of the two waits has the full stop_limit, so a limit of 2000 ms can add up to about 4
// seconds. Endpoints and their origins survive for a later start; only their connections are
// forgotten.
void BridgeServer::stop() {
  std::lock_guard<std::mutex> hold(lifecycle_mutex_);
  if (!server_) return;
  // Set before WakeWaiters, whose sleepers test it on waking. It also turns new sends away, since
  // live_server_ keeps its value.
  stopping_ = true;
  running_ = false;
  WakeWaiters();
  if (!server_->Stop(options_.stop_limit))
    WriteLevelLog(LOG_LEVEL_WARNING, "Websocket: the event loop did not stop within %lld ms",
                  static_cast<long long>(options_.stop_limit.count()));
  if (cache_thread_ != 0 && !platform::WaitThread(cache_thread_, static_cast<int>(options_.stop_limit.count())))
    WriteLevelLog(LOG_LEVEL_WARNING, "Websocket: the cache thread did not stop within %lld ms",
                  static_cast<long long>(options_.stop_limit.count()));
  cache_thread_ = 0;
  // The server object stays: a loop that did not stop in time still uses it.
  {
    std::lock_guard<std::mutex> map(endpoints_mutex_);
    company_of_connection_.clear();
    for (auto& entry : endpoints_) {
      std::lock_guard<std::mutex> list(entry.second->mutex);
      entry.second->connections.clear();
    }
  }
  port_ = 0;
}

std::string BridgeServer::certificate_pin() const {
  std::lock_guard<std::mutex> hold(pin_mutex_);
  return pin_;
}

// The shared pointer keeps the endpoint alive for the caller even if set_endpoints removes it once
// the map lock is released.
std::shared_ptr<BridgeServer::Endpoint> BridgeServer::FindEndpoint(int company_id) {
  std::lock_guard<std::mutex> hold(endpoints_mutex_);
  const auto it = endpoints_.find(company_id);
  return it == endpoints_.end() ? nullptr : it->second;
}

// An endpoint that exists keeps its connections and origins. Ids below 1 are refused because 0
// stands for "no company" in CompanyOfPath.
void BridgeServer::add_endpoint(int company_id) {
  if (company_id <= 0) return;
  std::lock_guard<std::mutex> hold(endpoints_mutex_);
  auto& endpoint = endpoints_[company_id];
  if (!endpoint) endpoint = std::make_shared<Endpoint>();
}

// Replaces the whole set. With companies 3 and 5 present and 5 and 8 given, 3 is removed and its
// pages closed, 5 keeps its connections and launcher origins but gets new oa_origins, and 8 is
// created. Several entries for one company add up their origins, and an entry with an unusable
// origin still creates the endpoint.
void BridgeServer::set_endpoints(const std::vector<std::pair<int, std::string>>& endpoints) {
  std::map<int, std::set<std::string>> wanted;
  for (const auto& entry : endpoints) {
    if (entry.first <= 0) continue;
    auto& origins = wanted[entry.first];
    const std::string origin = NormaliseOrigin(entry.second);
    if (!origin.empty()) origins.insert(origin);
  }
  std::vector<ConnectionId> to_close;
  {
    std::lock_guard<std::mutex> hold(endpoints_mutex_);
    for (auto it = endpoints_.begin(); it != endpoints_.end();) {
      if (wanted.count(it->first) != 0) {
        ++it;
        continue;
      }
      {
        // The lock ends before the erase, which may free the endpoint.
        std::lock_guard<std::mutex> list(it->second->mutex);
        for (const ConnectionId id : it->second->connections) {
          to_close.push_back(id);
          // From here on OnMessage ignores the connection and OnClose finds nothing left to
          // remove.
          company_of_connection_.erase(id);
        }
      }
      it = endpoints_.erase(it);
    }
    for (auto& entry : wanted) {
      auto& endpoint = endpoints_[entry.first];
      if (!endpoint) endpoint = std::make_shared<Endpoint>();
      std::lock_guard<std::mutex> list(endpoint->mutex);
      endpoint->oa_origins = std::move(entry.second);
    }
  }
  // Posted to the loop; nothing here waits for it.
  platform::wss::Server* server = live_server_.load();
  // The ids were collected first so that Close is called with no endpoint lock held.
  if (server != nullptr)
    for (const ConnectionId id : to_close) server->Close(id, kCloseNormal);
}

// Does nothing for an unknown company, so the endpoint must be added first. The origin lasts as
// long as the endpoint, since set_endpoints does not touch this list.
void BridgeServer::allow_origin(int company_id, const std::string& origin) {
  const std::string normal = NormaliseOrigin(origin);
  const auto endpoint = FindEndpoint(company_id);
  if (normal.empty() || !endpoint) return;
  std::lock_guard<std::mutex> hold(endpoint->mutex);
  endpoint->launcher_origins.insert(normal);
}

bool BridgeServer::has_connection(int company_id) { return LatestConnection(company_id) != 0; }

// Connections are appended as they open, so the last one is the newest page; when it closes, the
// one before it takes over. 0 means there is none.
ConnectionId BridgeServer::LatestConnection(int company_id) {
  const auto endpoint = FindEndpoint(company_id);
  if (!endpoint) return 0;
  std::lock_guard<std::mutex> hold(endpoint->mutex);
  return endpoint->connections.empty() ? 0 : endpoint->connections.back();
}

// Returns 0 to accept or an HTTP status to refuse. Host is checked first, then the path, then the
// origin, because the last step needs the company's own origin lists.
int BridgeServer::OnUpgrade(ConnectionId id, const platform::wss::UpgradeRequest& request) {
  if (!IsLocalHost(request.host, port_.load())) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket: connection %llu refused: Host is not this bridge",
                  static_cast<unsigned long long>(id));
    return 403;
  }
  const int company_id = CompanyOfPath(request.target);
  const auto endpoint = company_id > 0 ? FindEndpoint(company_id) : nullptr;
  if (!endpoint) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket: connection %llu refused: no endpoint for the path",
                  static_cast<unsigned long long>(id));
    return 404;
  }
  // A request without an Origin header becomes an empty string, which IsAllowedOrigin refuses.
  const std::string origin = request.has_origin ? NormaliseOrigin(request.origin) : std::string();
  bool allowed = IsAllowedOrigin(origin, allowed_origins_);
  if (!allowed) {
    // The endpoint's lists can change while the bridge runs, so unlike allowed_origins_ they are
    // read under a lock.
    std::lock_guard<std::mutex> hold(endpoint->mutex);
    allowed = IsAllowedOrigin(origin, endpoint->oa_origins) || IsAllowedOrigin(origin, endpoint->launcher_origins);
  }
  if (!allowed) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket: connection %llu to company %d refused: origin not allowed",
                  static_cast<unsigned long long>(id), company_id);
    return 403;
  }
  return 0;
}

void BridgeServer::OnOpen(ConnectionId id, const std::string& target) {
  WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket::Opened connection : %llu", static_cast<unsigned long long>(id));
  const int company_id = CompanyOfPath(target);
  bool added = false;
  {
    // The map stays locked while the connection is added, so set_endpoints either finds it in the
    // list and closes it, or has already removed the endpoint.
    std::lock_guard<std::mutex> hold(endpoints_mutex_);
    const auto it = endpoints_.find(company_id);
    if (it != endpoints_.end()) {
      std::lock_guard<std::mutex> list(it->second->mutex);
      it->second->connections.push_back(id);
      company_of_connection_[id] = company_id;
      added = true;
    }
  }
  if (!added) {
    // The endpoint went while the upgrade was answered.
    if (platform::wss::Server* server = live_server_.load()) server->Close(id, kCloseNormal);
    return;
  }
  notify_new_connection();  // after the connection is in its list
}

// The map lock is released before the message is handled, since handling may lead back to calls
// such as has_connection that take it again.
void BridgeServer::OnMessage(ConnectionId id, const std::string& text) {
  int company_id = 0;
  {
    std::lock_guard<std::mutex> hold(endpoints_mutex_);
    const auto it = company_of_connection_.find(id);
    if (it != company_of_connection_.end()) company_id = it->second;
  }
  if (company_id == 0) return;  // its endpoint has gone; the close is on its way
  std::lock_guard<std::mutex> bridge(uiadaptor::WebBridgeLock());
  recv_msg(text, company_id);
}

void BridgeServer::OnClose(ConnectionId id, int code, const std::string& error) {
  if (error.empty())
    WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket::Closed connection : %llu (%d)", static_cast<unsigned long long>(id),
                  code);
  else
    WriteLevelLog(LOG_LEVEL_DEBUG, "Websocket::Error in connection : %llu (%s)", static_cast<unsigned long long>(id),
                  error.c_str());
  std::lock_guard<std::mutex> hold(endpoints_mutex_);
  const auto it = company_of_connection_.find(id);
  // The id is unknown when stop() or set_endpoints has already forgotten it, or when OnOpen found
  // no endpoint.
  if (it == company_of_connection_.end()) return;
  // Looked up before the erase below, which invalidates `it` and the company id it holds.
  const auto endpoint = endpoints_.find(it->second);
  company_of_connection_.erase(it);
  if (endpoint == endpoints_.end()) return;
  std::lock_guard<std::mutex> list(endpoint->second->mutex);
  auto& connections = endpoint->second->connections;
  for (auto c = connections.begin(); c != connections.end(); ++c) {
    if (*c == id) {
      connections.erase(c);
      break;
    }
  }
}

void BridgeServer::Log(platform::wss::LogLevel level, const std::string& line) {
  // The line is passed as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  WriteLevelLog(ToLogLevel(level), "%s", line.c_str());
}

}  // namespace Websocket
