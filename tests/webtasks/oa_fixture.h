// Runs the OA document service fixture (tests/fixtures/oa/server.js) on
// 127.0.0.1 with a certificate of a throw-away CA (shared by every instance
// made with the same OaCertificates), drives its rules and reads its request
// log. The fixture ends when this object goes (its standard input closes).
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "fixture_child.h"

namespace orvtest {

// A test CA and a server certificate for 127.0.0.1 in a private temp folder.
class OaCertificates {
 public:
  OaCertificates();
  ~OaCertificates();
  bool ok() const { return !dir_.empty() && error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }

 private:
  std::string dir_, error_;
};

class OaFixture {
 public:
  explicit OaFixture(const OaCertificates& certificates);
  ~OaFixture();
  OaFixture(const OaFixture&) = delete;
  OaFixture& operator=(const OaFixture&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // One rule (see server.js); true on "ok".
  bool Command(const Json::Value& command);
  bool Serve(const std::string& path, const std::string& body);

  // The requests so far, oldest first: method, url, path, headers, body (decoded).
  std::vector<Json::Value> Requests() const;

 private:
  FixtureChild child_;
  std::string log_, error_;
  int port_ = 0;
};

// The value of a raw header line "Name: value" (name without regard to
// case); false when absent.
bool HeaderValue(const Json::Value& request, const std::string& name, std::string* value);

}  // namespace orvtest
