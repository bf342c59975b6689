// The local web bridge: a TLS WebSocket server on 127.0.0.1 with one endpoint
// per company of the signed-in user at "/<company id>" (closing slash
// optional), and the JSON message protocol over its connections.
//
// Threads: the server's event-loop thread runs every socket callback (the
// upgrade check, the opened, message and closed handlers); the cache thread
// delivers notices that waited for a page. Every public method is
// thread-safe. Lock order: endpoint map, then an endpoint's own mutex; the
// transaction table, the sequence counter and the cache each have their own
// mutex and none of them is held while another is taken.
#pragma once

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/wss/wss_server.h"
#include "webbridge/bridge_certificate.h"

namespace Websocket {

struct BridgeOptions {
  int first_port = 40000;
  int port_tries = 20;
  std::chrono::milliseconds upgrade_timeout{5000};  // TLS handshake and upgrade request together
  std::chrono::milliseconds answer_timeout{15000};  // a notice's wait for the page's answer
  std::chrono::milliseconds stop_limit{2000};
  size_t max_message = 1024 * 1024;
  size_t cache_limit = 1000;               // cached notices a company
  std::vector<std::string> allowed_origins;  // for every company
  std::string admin_cert_folder;           // server.crt/server.key of an administrator
  std::string user_cert_folder;            // the per-user pair
};

// The commands a page may send; others are answers to notices or dropped.
bool IsPageCommand(int cmdid);

class BridgeServer : public platform::wss::Handler {
 public:
  explicit BridgeServer(const BridgeOptions& options);
  ~BridgeServer() override;
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Picks the certificate, listens by the port rule and starts the loop and
  // cache threads. A stopped server starts again. When the listener socket
  // cannot be made, the error box is shown and the bridge stays off. Blocks.
  void start();
  // Stops both threads by flag, each joined within the stop limit. Blocks.
  void stop();
  bool running() const { return running_.load(); }
  int port() const { return port_.load(); }
  std::string certificate_pin() const;

  void add_endpoint(int company_id);
  void set_endpoints(const std::vector<std::pair<int, std::string>>& endpoints);
  void clear_endpoints() { set_endpoints({}); }
  void allow_origin(int company_id, const std::string& origin);

  bool has_connection(int company_id);
  void notify_new_connection();

  // One message of a page connected through `company_id`'s endpoint; on the
  // loop thread with the bridge lock held.
  void recv_msg(const std::string& text, int company_id);
  // A notice that waits for the page's answer (blocks up to the answer
  // time-out): 0 when the page answered with a non-empty body, else -1.
  // Without a page the notice is cached and -1 returned.
  int send_msg(int company_id, int cmdid, const std::string& body);
  // Hands a message to the company's latest page; -1 without one (never cached).
  int async_send_msg(int company_id, int cmdid, const std::string& body);
  int next_seq();

  // Test access.
  size_t cached_count();
  void set_sequence_for_test(int value);

  // platform::wss::Handler, on the loop thread.
  int OnUpgrade(platform::wss::ConnectionId id, const platform::wss::UpgradeRequest& request) override;
  void OnOpen(platform::wss::ConnectionId id, const std::string& target) override;
  void OnMessage(platform::wss::ConnectionId id, const std::string& text) override;
  void OnClose(platform::wss::ConnectionId id, int code, const std::string& error) override;
  void Log(platform::wss::LogLevel level, const std::string& line) override;

 private:
  struct Endpoint {
    std::mutex mutex;  // guards the members below
    std::vector<platform::wss::ConnectionId> connections;  // in the order they opened
    std::set<std::string> oa_origins;      // from the sign-in reply
    std::set<std::string> launcher_origins;  // opened by the OA launcher
  };
  struct Transaction {
    std::mutex mutex;
    std::condition_variable answered_cv;
    bool answered = false;
    std::string reply;
  };
  struct CachedNotice {
    int company_id;
    int cmdid;
    std::string body;
  };

  std::shared_ptr<Endpoint> FindEndpoint(int company_id);
  platform::wss::ConnectionId LatestConnection(int company_id);
  std::string Envelope(int cmdid, int seq, const std::string& body) const;
  void Cache(int company_id, int cmdid, const std::string& body);
  void msg_cache_thread();
  void AnswerTransaction(int seq, const std::string& body);
  void WakeWaiters();

  const BridgeOptions options_;
  std::set<std::string> allowed_origins_;  // normalised options_.allowed_origins

  std::mutex lifecycle_mutex_;  // start and stop, one at a time
  std::unique_ptr<platform::wss::Server> server_;  // guarded by lifecycle_mutex_
  platform::ThreadId cache_thread_ = 0;            // guarded by lifecycle_mutex_
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> port_{0};
  std::atomic<platform::wss::Server*> live_server_{nullptr};  // what sends go through
  mutable std::mutex pin_mutex_;
  std::string pin_;

  std::mutex endpoints_mutex_;  // guards the two maps
  std::map<int, std::shared_ptr<Endpoint>> endpoints_;
  std::map<platform::wss::ConnectionId, int> company_of_connection_;

  std::mutex transactions_mutex_;
  std::map<int, std::shared_ptr<Transaction>> transactions_;

  std::mutex seq_mutex_;
  int seq_ = 0;

  std::mutex cache_mutex_;
  std::condition_variable cache_cv_;
  std::deque<CachedNotice> cache_;
  uint64_t cache_events_ = 0;  // new entries and connections, guarded by cache_mutex_
};

}  // namespace Websocket
