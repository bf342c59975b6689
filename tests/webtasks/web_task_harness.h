// A signed-in client (the real adaptor over a scripted chat link, its web
// bridge started on a free port) with a Node page connected to a company's
// endpoint: what the web-task tests drive end to end.
#pragma once

#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_harness.h"
#include "wss_client.h"

namespace orvtest {

class WebTaskHarness {
 public:
  // `rows` are configuration rows on top of the bridge's port; `companies`
  // the signed-in user's companies (and the bridge's endpoints).
  WebTaskHarness(std::map<std::string, std::string> rows, std::vector<uiadaptor::LogonCompanyData> companies);
  ~WebTaskHarness();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  uiadaptor::UIAdaptor& adaptor() { return *client_->adaptor; }
  int uid() const { return uid_; }
  std::string WebFolder();
  std::string UploadCopies();
  std::string DownloadCopies();

  // Connects page `name` to the endpoint of `company` from `origin`; true once open.
  bool ConnectPage(const std::string& name, int company, const std::string& origin);
  // Sends a command with `body` (a JSON text) as the envelope's body.
  bool Send(const std::string& name, int cmdid, const std::string& body);
  bool Send(const std::string& name, int cmdid, const Json::Value& body);
  // The next message to page `name`: its cmdid, and its body parsed (null
  // for an empty body). False when none came in time.
  bool Next(const std::string& name, int timeout_ms, int* cmdid, Json::Value* body);
  // The next result (cmdid 12) after an optional hand-over (cmdid 13, counted in *handed_over).
  bool NextResult(const std::string& name, int timeout_ms, Json::Value* result, int* handed_over = nullptr);
  bool QuietFor(const std::string& name, int ms) { return page_.QuietFor(name, ms); }
  // Stops the client (its threads, the bridge).
  void Stop();

 private:
  std::unique_ptr<testing_support::ClientHarness> client_;
  WssClient page_;
  int uid_ = 0;
  std::string error_;
};

// Blocks until `done` holds or `timeout_ms` passed.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

}  // namespace orvtest
