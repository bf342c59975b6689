#include "webbridge/websocket_bridge.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/log_manager.h"
#include "platform/threads/thread.h"
#include "uiadaptor/web_bridge.h"
#include "webbridge/bridge_server.h"

namespace Websocket {
namespace {

BridgeServer* g_server = nullptr;  // guarded by the bridge lock; never freed

// The server, fetched under the bridge lock; the calls themselves run
// without it, so that none waits for the loop thread (which takes the lock
// for a page's commands) while holding it.
BridgeServer* Server() {
  std::lock_guard<std::mutex> hold(uiadaptor::WebBridgeLock());
  return g_server;
}

// The start runs on a thread of its own: reading and checking the
// certificate and making the TLS context take milliseconds that the client's
// start-up (the adaptor's Init on the UI thread) need not wait for. Every
// other operation waits for that start first, so none sees a bridge half
// started, and the first one to wait joins the thread.
struct Starting {
  std::mutex mutex;
  std::condition_variable done;
  bool running = false;
  platform::ThreadId thread = 0;
};

Starting& StartState() {
  static Starting* state = new Starting;  // lives to the process's end
  return *state;
}

// Generous: the start reads two small files and opens a listener.
constexpr auto kStartLimit = std::chrono::seconds(30);

void WaitForStart() {
  Starting& state = StartState();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.done.wait_for(lock, kStartLimit, [&] { return !state.running; })) {
    WriteLevelLog(LOG_LEVEL_ERROR, "Websocket: the bridge's start did not end within %lld s",
                  static_cast<long long>(kStartLimit.count()));
    return;
  }
  const platform::ThreadId thread = state.thread;
  state.thread = 0;
  lock.unlock();
  // It has finished its work; only its end is left.
  if (thread != 0 && !platform::WaitThread(thread, 5000))
    WriteLevelLog(LOG_LEVEL_ERROR, "Websocket: the bridge's start thread did not end");
}

int StartBridge(const uiadaptor::WebBridgeSettings& settings) {
  WaitForStart();  // a start still running ends first
  BridgeServer* server;
  {
    std::lock_guard<std::mutex> hold(uiadaptor::WebBridgeLock());
    if (g_server == nullptr) {
      BridgeOptions options;
      options.first_port = settings.first_port;
      options.max_message = settings.max_message;
      options.cache_limit = settings.cache_limit;
      options.allowed_origins = settings.allowed_origins;
      options.admin_cert_folder = settings.cert_folder;
      if (!settings.user_folder.empty()) options.user_cert_folder = settings.user_folder + "/cert";
      g_server = new BridgeServer(options);
    }
    server = g_server;
  }
  Starting& state = StartState();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.running = true;
  state.thread = platform::StartThread([server, &state] {
    server->start();
    std::lock_guard<std::mutex> finished(state.mutex);
    state.running = false;
    state.done.notify_all();
  });
  if (state.thread == 0) {
    // No thread: the start runs here.
    state.running = false;
    server->start();
  }
  return 0;
}

void AddBridgeEndpoint(int company_id) {
  WaitForStart();
  if (BridgeServer* s = Server()) s->add_endpoint(company_id);
}
void SetBridgeEndpoints(const std::vector<uiadaptor::WebBridgeEndpoint>& endpoints) {
  WaitForStart();
  if (BridgeServer* s = Server()) s->set_endpoints(endpoints);
}
void ClearBridgeEndpoints() {
  WaitForStart();
  if (BridgeServer* s = Server()) s->clear_endpoints();
}
void AllowBridgeOrigin(int company_id, const std::string& origin) {
  WaitForStart();
  if (BridgeServer* s = Server()) s->allow_origin(company_id, origin);
}
int SendBridgeMsg(int company_id, const std::string& body) {
  WaitForStart();
  BridgeServer* s = Server();
  return s ? s->send_msg(company_id, 1, body) : -1;
}
int AsyncSendBridgeMsg(int company_id, int cmdid, const std::string& body) {
  WaitForStart();
  BridgeServer* s = Server();
  return s ? s->async_send_msg(company_id, cmdid, body) : -1;
}
int GetBridgePort() {
  WaitForStart();
  BridgeServer* s = Server();
  return s ? s->port() : 0;
}
std::string GetBridgePin() {
  WaitForStart();
  BridgeServer* s = Server();
  return s ? s->certificate_pin() : std::string();
}
void StopBridge() {
  WaitForStart();
  if (BridgeServer* s = Server()) s->stop();
}

const uiadaptor::WebBridgeOperations kOperations = {
    StartBridge,         AddBridgeEndpoint, SetBridgeEndpoints, ClearBridgeEndpoints, AllowBridgeOrigin,
    SendBridgeMsg,       AsyncSendBridgeMsg, GetBridgePort,     GetBridgePin,         StopBridge,
};

}  // namespace

void RegisterBridge() { uiadaptor::RegisterWebBridge(&kOperations); }

}  // namespace Websocket
