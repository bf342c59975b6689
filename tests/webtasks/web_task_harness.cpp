/*
 * Brings up a signed-in client with its web bridge and lets a test speak to that bridge as a web
 * page would. The constructor does the whole setup and, where a step fails, stops with the reason
 * in error_, which ok() reads, so a test checks ok() before anything else. ConnectPage then opens
 * a named page connection, Send wraps a body in the bridge's envelope, and Next and NextResult
 * unwrap the answers.
 */
#include "web_task_harness.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "bussiness/background_thread_util.h"
#include "uiadaptor/web_bridge.h"
#include "webbridge/websocket_bridge.h"

namespace orvtest {
namespace {

bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, value, &errors);
}

}  // namespace

// The condition is tried before the clock, so even a timeout of 0 evaluates it once.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

WebTaskHarness::WebTaskHarness(std::map<std::string, std::string> rows,
                               std::vector<uiadaptor::LogonCompanyData> companies) {
  if (!page_.ok()) {
    error_ = "page: " + page_.error();
    return;
  }
  Websocket::RegisterBridge();
  // emplace keeps an existing key, so a WEB_BRIDGE_PORT row given by the caller wins over the free
  // port.
  rows.emplace("WEB_BRIDGE_PORT", std::to_string(FreePort()));
  client_ = std::make_unique<testing_support::ClientHarness>(rows);
  client_->script->companies = companies;
  uiadaptor::LoginRsp reply;
  if (client_->Login(reply) != 0 || reply.uid <= 0) {
    error_ = "sign-in failed";
    return;
  }
  uid_ = reply.uid;
  std::vector<uiadaptor::WebBridgeEndpoint> endpoints;
  for (const auto& c : companies) endpoints.emplace_back(c.cid, c.oa_url);
  Websocket::SetEndpoints(endpoints);
  if (Websocket::GetPort() <= 0) error_ = "the bridge did not start";
}

WebTaskHarness::~WebTaskHarness() { Stop(); }

// Resetting an empty pointer does nothing, so the destructor may follow an explicit Stop.
// adaptor() and the folder getters dereference client_ and must not be used afterwards.
void WebTaskHarness::Stop() { client_.reset(); }

std::string WebTaskHarness::WebFolder() { return adaptor().Threads()->GetWebFilePath(uid_); }
std::string WebTaskHarness::UploadCopies() { return adaptor().Threads()->GetWebFileUploadBackupPath(uid_); }
std::string WebTaskHarness::DownloadCopies() { return adaptor().Threads()->GetWebFileDownloadBackupPath(uid_); }

bool WebTaskHarness::ConnectPage(const std::string& name, int company, const std::string& origin) {
  const std::string url = "wss://127.0.0.1:" + std::to_string(Websocket::GetPort()) + "/" + std::to_string(company);
  if (!page_.Connect(name, url, &origin)) return false;
  Json::Value e;
  if (!page_.ExpectEvent(name, "open|refused|error|close", 20000, &e)) {
    error_ = "page " + name + ": no answer";
    return false;
  }
  if (e["ev"].asString() == "open") return true;
  error_ = "page " + name + ": " + e.toStyledString();
  return false;
}

// The body travels as a string inside the envelope and is therefore encoded twice: {"cid":"1"} is
// sent as "body":"{\"cid\":\"1\"}".
bool WebTaskHarness::Send(const std::string& name, int cmdid, const std::string& body) {
  Json::Value envelope;
  envelope["cmdid"] = cmdid;
  envelope["seq"] = 1;
  envelope["body"] = body;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return page_.Send(name, Json::writeString(builder, envelope));
}

bool WebTaskHarness::Send(const std::string& name, int cmdid, const Json::Value& body) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Send(name, cmdid, Json::writeString(builder, body));
}

bool WebTaskHarness::Next(const std::string& name, int timeout_ms, int* cmdid, Json::Value* body) {
  Json::Value e, envelope;
  if (!page_.ExpectEvent(name, "message", timeout_ms, &e) || !ParseJson(e["text"].asString(), &envelope)) return false;
  *cmdid = envelope["cmdid"].asInt();
  *body = Json::Value();
  const std::string text = envelope["body"].asString();
  // An empty body counts as success and leaves *body null; text that is not JSON makes the call
  // fail although *cmdid is already set.
  return text.empty() || ParseJson(text, body);
}

// One deadline covers all messages: each round passes Next only the time that is left. Messages
// other than 12 and 13 are dropped, and *handed_over is added to, not reset, so the caller sets
// its start value.
bool WebTaskHarness::NextResult(const std::string& name, int timeout_ms, Json::Value* result, int* handed_over) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    int cmdid = 0;
    if (left.count() <= 0 || !Next(name, static_cast<int>(left.count()), &cmdid, result)) return false;
    if (cmdid == 12) return true;
    if (cmdid == 13 && handed_over != nullptr) ++*handed_over;
  }
}

}  // namespace orvtest
