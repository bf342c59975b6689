// Runs the WebSocket-over-TLS client fixture (tests/fixtures/wss-client) for
// a test or a benchmark and waits on its events. The fixture ends when this
// object goes (its standard input closes).
#pragma once

#include <json/json.h>

#include <deque>
#include <functional>
#include <string>

#include "fixture_child.h"

namespace orvtest {

class WssClient {
 public:
  WssClient();
  ~WssClient();
  WssClient(const WssClient&) = delete;
  WssClient& operator=(const WssClient&) = delete;

  bool ok() const { return child_.running() && error_.empty(); }
  const std::string& error() const { return error_; }

  // Sends one command object (see client.js).
  bool Command(const Json::Value& command);
  // Shorthands.
  bool Connect(const std::string& name, const std::string& url, const std::string* origin,
               const std::string* host = nullptr);
  bool Send(const std::string& name, const std::string& text);
  // From now on `name` answers each notice (cmdid 1) with `body`; quiet: no
  // message events for what it answers. Returns once the fixture has it.
  bool Answer(const std::string& name, const std::string& body, bool quiet = false);
  // A client that connects to 127.0.0.1:port and then stalls: kind "raw-tcp"
  // sends nothing, "tls-idle" ends its TLS handshake and sends no upgrade.
  // Waits until it is connected; it reports "raw-closed" {ms} when closed.
  bool Stall(const std::string& name, const std::string& kind, int port);

  // Waits up to timeout_ms for the first event (oldest first, including ones
  // seen earlier and not yet taken) that `match` accepts, and takes it.
  bool Expect(const std::function<bool(const Json::Value&)>& match, int timeout_ms, Json::Value* event);
  // The next event of connection `name` whose "ev" is one of `kinds`
  // ("open|refused|error").
  bool ExpectEvent(const std::string& name, const std::string& kinds, int timeout_ms, Json::Value* event);
  // True when no event of `name` came within ms.
  bool QuietFor(const std::string& name, int ms);

 private:
  bool ReadMore(int timeout_ms);

  FixtureChild child_;
  std::string error_;
  std::deque<Json::Value> events_;
};

// A self-signed P-256 certificate and key for 127.0.0.1 made with the openssl
// program into `dir`; false when it failed.
bool MakeTestCertificate(const std::string& dir, std::string* cert_pem, std::string* key_pem);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The standard output of a shell pipeline, without its closing line break.
std::string RunShell(const std::string& command);

// A loopback port that is free now (good enough on loopback).
int FreePort();

}  // namespace orvtest
