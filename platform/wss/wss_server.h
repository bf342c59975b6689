// A WebSocket-over-TLS server on one event-loop thread (Boost.Beast over
// Asio SSL and OpenSSL), for the local web bridge.
//
// Each accepted connection has one deadline for its TLS handshake and its
// HTTP upgrade request together; a client that stalls in either is closed
// when it passes, while other connections go on. Before any 101 the owner's
// upgrade hook sees the request (path, Origin, Host) and may refuse it with
// an HTTP status. Once open, a connection has no idle time-out; it carries
// text messages up to a size cap (a larger one closes it with 1009, a binary
// one is dropped) and writes through its own queue.
//
// Every callback of Handler runs on the event-loop thread. Send and Close may
// be called from any thread; they are posted to the loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
namespace wss {

using ConnectionId = uint64_t;  // unique for the server's life, never 0

enum class LogLevel { kDebug, kInfo, kWarning, kError };

struct UpgradeRequest {
  std::string target;  // the request path as sent ("/123/")
  bool has_origin = false;
  std::string origin;  // the Origin header, as sent
  std::string host;    // the Host header, as sent
};

// The listener's address and port rule: ports first_port, first_port + 1, ...
// are tried until one binds, at most port_tries of them. first_port 0 takes
// an ephemeral port.
struct ServerOptions {
  std::string address = "127.0.0.1";
  int first_port = 0;
  int port_tries = 1;
  std::chrono::milliseconds handshake_timeout{5000};  // TLS and upgrade together
  size_t max_message = 1024 * 1024;
};

// The TLS context of every connection: the certificate chain and key as PEM
// text, and an optional Diffie-Hellman parameter file (used only with at
// least 2048 bits). A part that cannot be read is logged
// ("read failed:ec:%s"); handshakes then fail and are logged.
struct TlsSettings {
  std::string certificate_pem;
  std::string private_key_pem;
  std::string dh_file;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // 0 accepts the upgrade; an HTTP status (403, 404, ...) refuses it.
  virtual int OnUpgrade(ConnectionId id, const UpgradeRequest& request) = 0;
  // The upgrade is answered with 101; `target` is the accepted request path.
  virtual void OnOpen(ConnectionId id, const std::string& target) = 0;
  virtual void OnMessage(ConnectionId id, const std::string& text) = 0;
  // The connection has gone; code is the peer's close code (0 when the
  // connection failed without a close frame).
  virtual void OnClose(ConnectionId id, int code, const std::string& error) = 0;
  virtual void Log(LogLevel level, const std::string& line) = 0;
};

struct ListenResult {
  int port = 0;             // the bound port; 0 when none
  bool socket_failed = false;  // the socket itself could not be made
  int error_number = 0;     // errno of that failure, or of the last bind
};

class Server {
 public:
  // handler must outlive the server.
  Server(const ServerOptions& options, Handler* handler);
  ~Server();  // stops without a time limit
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener by the port rule (SO_REUSEADDR, never SO_REUSEPORT).
  // Call once, before Start.
  ListenResult Listen();
  // Builds the TLS context and starts accepting on the loop thread; false
  // when there is no listener or the thread could not start.
  bool Start(const TlsSettings& tls);
  // Closes the listener and every connection (1001), stops the loop thread
  // and waits for it up to `limit`; true when it has ended. Blocks.
  bool Stop(std::chrono::milliseconds limit);

  // Queues a text message; dropped when the connection has gone.
  void Send(ConnectionId id, std::string text);
  // Closes the connection with a close code after what is queued.
  void Close(ConnectionId id, int code);

  int port() const;

  struct Impl;  // defined in the .cpp only

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace wss
}  // namespace platform
