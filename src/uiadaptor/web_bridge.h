// The web-bridge seam: the free functions through which the client reaches
// the local web bridge. The bridge (src/webbridge, above this folder) fills
// the table of operations once, before the adaptor's Init starts it; while
// it is empty, the calls answer as before a start (-1, 0, empty, nothing).
//
// All functions are thread-safe. Stop, SetEndpoints and ClearEndpoints may
// block for a short, bounded time; SendMsg blocks up to the notice time-out.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace uiadaptor {
class UIAdaptor;

// The installation's bridge settings and where the adaptor keeps its files.
struct WebBridgeSettings {
  int first_port = 40000;
  std::string cert_folder;                   // an administrator's server.crt/server.key
  std::vector<std::string> allowed_origins;  // for every company
  size_t max_message = 1024 * 1024;
  size_t cache_limit = 1000;                 // cached notices a company
  std::string user_folder;                   // the per-user certificate goes into <user_folder>/cert
};

// (company id, OA origin of the company as the sign-in reply gives it)
using WebBridgeEndpoint = std::pair<int, std::string>;

struct WebBridgeOperations {
  int (*start)(const WebBridgeSettings& settings);
  void (*add_endpoint)(int company_id);
  void (*set_endpoints)(const std::vector<WebBridgeEndpoint>& endpoints);
  void (*clear_endpoints)();
  void (*allow_origin)(int company_id, const std::string& origin);
  int (*send_msg)(int company_id, const std::string& body);
  int (*async_send_msg)(int company_id, int cmdid, const std::string& body);
  int (*get_port)();
  std::string (*get_certificate_pin)();
  void (*stop)();
};

// Installs the bridge's operations (once; later calls replace the table).
void RegisterWebBridge(const WebBridgeOperations* operations);

// The process-wide bridge lock: the bridge's message handler holds it while a
// page's command is dispatched, and the adaptor clears its dispatcher handle
// under it before it is freed.
std::mutex& WebBridgeLock();

// The page-command dispatcher: a command (11, 14, 16, 18, 19, 20) of a page
// connected through the endpoint of `company_id`. Called with the bridge lock
// held, on the bridge's loop thread; a command that arrives while no adaptor
// exists is dropped.
void OnWebSocketCallBack(const std::string& body, int cmdid, int seq, int company_id);

// The adaptor that OnWebSocketCallBack hands commands to; set by the adaptor
// itself. Takes the bridge lock.
void SetWebCommandAdaptor(UIAdaptor* adaptor);

}  // namespace uiadaptor

namespace Websocket {
// Starts the bridge once per process with the settings; 0.
int Start(const uiadaptor::WebBridgeSettings& settings);
void AddEndpoint(int company_id);
// Makes the endpoint set equal to `endpoints`; the connections of companies
// no longer listed are closed (1000).
void SetEndpoints(const std::vector<uiadaptor::WebBridgeEndpoint>& endpoints);
// Removes every endpoint and closes their connections (1000).
void ClearEndpoints();
// Allows one more origin for a company's endpoint (the OA launcher's pages).
void AllowOrigin(int company_id, const std::string& origin);
// A notice (cmdid 1) to the company's page; 0 when it answered, else -1.
int SendMsg(int company_id, const std::string& body);
int AsyncSendMsg(int company_id, int cmdid, const std::string& body);
// The listening port; 0 before the start or when no port could be bound.
int GetPort();
// base64(SHA-256(SubjectPublicKeyInfo)) of the certificate in use; empty
// before the start.
std::string GetCertificatePin();
// Stops the loop and cache threads (within 2 s); the bridge object lives on.
void Stop();
}  // namespace Websocket
