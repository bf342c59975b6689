/*
 * Connects the UI adaptor with a web socket server through a table of operations registered at run
 * time. Outgoing calls in the Websocket namespace look up the table and do nothing, or return a
 * fixed value, while none is registered. Incoming commands go the other way, to the adaptor set
 * under the bridge lock.
 */
#include "uiadaptor/web_bridge.h"

#include <atomic>

#include "common/log_manager.h"
#include "uiadaptor/ui_adaptor.h"

namespace uiadaptor {
namespace {

std::atomic<const WebBridgeOperations*> g_operations{nullptr};
UIAdaptor* g_command_adaptor = nullptr;  // guarded by the bridge lock

const WebBridgeOperations* Ops() { return g_operations.load(); }

}  // namespace

// Only the pointer is kept, so the table must outlive every call that may use it.
void RegisterWebBridge(const WebBridgeOperations* operations) { g_operations.store(operations); }

// The local static is created on first use, which makes the lock usable during static
// initialization as well.
std::mutex& WebBridgeLock() {
  static std::mutex lock;
  return lock;
}

// Waits for a command running under the lock, so after passing nullptr the old adaptor gets no
// further commands.
void SetWebCommandAdaptor(UIAdaptor* adaptor) {
  std::lock_guard<std::mutex> hold(WebBridgeLock());
  g_command_adaptor = adaptor;
}

void OnWebSocketCallBack(const std::string& body, int cmdid, int seq, int company_id) {
  // The bridge lock is held by the caller.
  if (g_command_adaptor == nullptr) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: no adaptor, command %d dropped", "uiadaptor::OnWebSocketCallBack", cmdid);
    return;
  }
  // Runs with the non-recursive lock held, so OnWebCommand must not call SetWebCommandAdaptor on
  // this thread.
  g_command_adaptor->OnWebCommand(body, cmdid, seq, company_id);
}

}  // namespace uiadaptor

namespace Websocket {

using uiadaptor::Ops;

int Start(const uiadaptor::WebBridgeSettings& settings) { return Ops() ? Ops()->start(settings) : 0; }
void AddEndpoint(int company_id) {
  if (Ops()) Ops()->add_endpoint(company_id);
}
void SetEndpoints(const std::vector<uiadaptor::WebBridgeEndpoint>& endpoints) {
  if (Ops()) Ops()->set_endpoints(endpoints);
}
void ClearEndpoints() {
  if (Ops()) Ops()->clear_endpoints();
}
void AllowOrigin(int company_id, const std::string& origin) {
  if (Ops()) Ops()->allow_origin(company_id, origin);
}
// Without a table both send functions return -1, whereas Start and GetPort return 0.
int SendMsg(int company_id, const std::string& body) { return Ops() ? Ops()->send_msg(company_id, body) : -1; }
int AsyncSendMsg(int company_id, int cmdid, const std::string& body) {
  return Ops() ? Ops()->async_send_msg(company_id, cmdid, body) : -1;
}
int GetPort() { return Ops() ? Ops()->get_port() : 0; }
std::string GetCertificatePin() { return Ops() ? Ops()->get_certificate_pin() : std::string(); }
void Stop() {
  if (Ops()) Ops()->stop();
}

}  // namespace Websocket
