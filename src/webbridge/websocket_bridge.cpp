#include "webbridge/websocket_bridge.h"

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

int StartBridge(const uiadaptor::WebBridgeSettings& settings) {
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
  server->start();
  return 0;
}

void AddBridgeEndpoint(int company_id) {
  if (BridgeServer* s = Server()) s->add_endpoint(company_id);
}
void SetBridgeEndpoints(const std::vector<uiadaptor::WebBridgeEndpoint>& endpoints) {
  if (BridgeServer* s = Server()) s->set_endpoints(endpoints);
}
void ClearBridgeEndpoints() {
  if (BridgeServer* s = Server()) s->clear_endpoints();
}
void AllowBridgeOrigin(int company_id, const std::string& origin) {
  if (BridgeServer* s = Server()) s->allow_origin(company_id, origin);
}
int SendBridgeMsg(int company_id, const std::string& body) {
  BridgeServer* s = Server();
  return s ? s->send_msg(company_id, 1, body) : -1;
}
int AsyncSendBridgeMsg(int company_id, int cmdid, const std::string& body) {
  BridgeServer* s = Server();
  return s ? s->async_send_msg(company_id, cmdid, body) : -1;
}
int GetBridgePort() {
  BridgeServer* s = Server();
  return s ? s->port() : 0;
}
std::string GetBridgePin() {
  BridgeServer* s = Server();
  return s ? s->certificate_pin() : std::string();
}
void StopBridge() {
  if (BridgeServer* s = Server()) s->stop();
}

const uiadaptor::WebBridgeOperations kOperations = {
    StartBridge,         AddBridgeEndpoint, SetBridgeEndpoints, ClearBridgeEndpoints, AllowBridgeOrigin,
    SendBridgeMsg,       AsyncSendBridgeMsg, GetBridgePort,     GetBridgePin,         StopBridge,
};

}  // namespace

void RegisterBridge() { uiadaptor::RegisterWebBridge(&kOperations); }

}  // namespace Websocket
