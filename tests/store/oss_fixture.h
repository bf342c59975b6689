// Runs the object-store fixture (tests/fixtures/oss/server.js) for a test or a
// benchmark: a throw-away CA and server certificate made with the openssl
// command, the HTTPS server on 127.0.0.1 at an ephemeral port, its commands on
// stdin and its request log. The fixture stops when this object goes.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture_child.h"

namespace orvtest {

struct OssFixtureOptions {
  int64_t clock_offset_ms = 0;                 // the fixture's clock runs this far ahead
  std::string credentials_json;                // default: test-id / test-secret / test-token
  std::string cname_bucket = "orv-session-file";  // the bucket behind the image host (pic.localhost)
};

class OssFixture {
 public:
  explicit OssFixture(const OssFixtureOptions& options = {});
  ~OssFixture();
  OssFixture(const OssFixture&) = delete;
  OssFixture& operator=(const OssFixture&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }       // private temp folder, removed at the end
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  std::string endpoint() const { return "https://oss.localhost:" + std::to_string(port_); }
  std::string image_endpoint() const { return "https://img.localhost:" + std::to_string(port_); }
  std::string image_cname() const { return "https://pic.localhost:" + std::to_string(port_); }

  // Sends one command line ("fault short 2", "expire-uploads", ...); true on "ok".
  bool Command(const std::string& line);

  // The requests so far, one JSON object each, oldest first.
  std::vector<Json::Value> Requests() const;
  // Forgets the requests so far.
  void ClearRequests();

  // The file that holds an object in the fixture's store.
  std::string ObjectPath(const std::string& bucket, const std::string& key) const;
  // The stored bytes of an object; false when there is none.
  bool ObjectBytes(const std::string& bucket, const std::string& key, std::string* bytes) const;

 private:
  FixtureChild child_;
  std::string dir_, error_;
  int port_ = 0;
};

}  // namespace orvtest
