/*
 * Runs a TLS WebSocket server on one loop thread. Listen finds a port and must succeed before
 * Start, which sets up TLS, queues the first accept and launches the loop. Each accepted socket
 * becomes a Session that passes the TLS handshake, the upgrade request and the handler's verdict,
 * then reads messages and writes its queue until Drop forgets it. Send, Close and Stop post their
 * work to the loop, so sessions need no lock. OnUpgrade, OnOpen, OnMessage and OnClose therefore
 * run on the loop thread, and a slow one holds up the other connections.
 */
#include "platform/wss/wss_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/threads/thread.h"

namespace platform {
namespace wss {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr auto kStopCloseLimit = std::chrono::milliseconds(500);
constexpr size_t kUpgradeHeaderLimit = 16 * 1024;
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

struct Session;

// Held by the Server and by the loop thread's function, so callbacks on the loop may capture it as
// a bare pointer.
struct Server::Impl {
  Impl(const ServerOptions& o, Handler* h) : options(o), handler(h) {}

  void Log(LogLevel level, const std::string& line) { handler->Log(level, line); }
  void DoAccept();
  void OnAccept(const error_code& ec, tcp::socket socket);
  void Finish(ConnectionId id);
  void BeginStop();

  const ServerOptions options;
  Handler* const handler;
  std::optional<ssl::context> tls;  // before the loop: sessions refer to it
  // Declared before the acceptor, timers and sessions, which use it and so must be destroyed
  // first.
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer retry_timer{ioc};
  asio::steady_timer stop_timer{ioc};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Loop thread only: every connection from its accept until it has gone.
  std::map<ConnectionId, std::shared_ptr<Session>> sessions;
  ConnectionId last_id = 0;
  bool stopping = false;  // loop thread only
  std::atomic<int> port{0};
  std::mutex thread_mutex;  // guards thread
  ThreadId thread = 0;
};

// One connection; all of it runs on the loop thread.
struct Session : std::enable_shared_from_this<Session> {
  // A text message, or a close request when close is set; code is read only for the latter.
  struct Out {
    bool close = false;
    int code = 0;
    std::string text;
  };

  Session(Server::Impl* i, ConnectionId c, tcp::socket&& socket)
      : impl(i), id(c), ws(beast::tcp_stream(std::move(socket)), *i->tls) {}

  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(ws); }

  void Begin() {
    // One deadline for the TLS handshake, the upgrade request and the accept together; OnAccepted
    // lifts it. The self captured by each callback keeps the session alive while the operation
    // runs.
    Tcp().expires_after(impl->options.handshake_timeout);
    ws.next_layer().async_handshake(ssl::stream_base::server,
                                    [self = shared_from_this()](const error_code& ec) { self->OnTls(ec); });
  }

  void OnTls(const error_code& ec) {
    if (ec) {
      impl->Log(LogLevel::kInfo, "handshake failed:ec:" + ec.message());
      return Drop();
    }
    impl->Log(LogLevel::kInfo, "handshake end");
    impl->Log(LogLevel::kInfo, "start read_handshake");
    parser.emplace();
    parser->header_limit(kUpgradeHeaderLimit);
    parser->body_limit(0);
    http::async_read(ws.next_layer(), buffer, *parser,
                     [self = shared_from_this()](const error_code& e, size_t) { self->OnRequest(e); });
  }

  void OnRequest(const error_code& ec) {
    impl->Log(LogLevel::kInfo, "read_handshake end");
    if (ec) {
      impl->Log(LogLevel::kDebug, "upgrade request failed:ec:" + ec.message());
      return Drop();
    }
    request = parser->release();
    // Stands for a request that is no WebSocket upgrade. From the handler 0 means go on; any other
    // value is sent as the HTTP status.
    int status = 400;
    if (websocket::is_upgrade(request)) {
      UpgradeRequest seen;
      seen.target = std::string(request.target());
      const auto origin = request.find(http::field::origin);
      seen.has_origin = origin != request.end();
      if (seen.has_origin) seen.origin = std::string(origin->value());
      seen.host = std::string(request[http::field::host]);
      status = impl->handler->OnUpgrade(id, seen);
      target = seen.target;
    }
    if (status != 0) return Refuse(status);
    // The size cap is kept here, not by the stream: the stream would drop the
    // connection at once, and a page still writing would then often miss the
    // 1009 close frame.
    ws.read_message_max(0);
    ws.async_accept(request, [self = shared_from_this()](const error_code& e) { self->OnAccepted(e); });
  }

  void Refuse(int status) {
    // The response is a member because async_write uses it after this method returns. Shutdown
    // follows the write, so the client can read the status before the socket closes.
    refusal.emplace(static_cast<http::status>(status), request.version());
    refusal->set(http::field::connection, "close");
    refusal->content_length(0);
    refusal->keep_alive(false);
    http::async_write(ws.next_layer(), *refusal, [self = shared_from_this()](const error_code&, size_t) {
      self->ws.next_layer().async_shutdown([self](const error_code&) { self->Drop(); });
    });
  }

  void OnAccepted(const error_code& ec) {
    if (ec) {
      impl->Log(LogLevel::kDebug, "upgrade failed:ec:" + ec.message());
      return Drop();
    }
    Tcp().expires_never();  // open connections have no idle time-out
    // This callback may already be queued when BeginStop drops the session; going on would report
    // OnOpen for a connection that is already forgotten.
    if (impl->stopping) return Drop();
    open = true;
    impl->handler->OnOpen(id, target);
    DoRead();
    // Send can name the connection once OnUpgrade has shown its id; such texts have waited in the
    // queue until now.
    if (!queue.empty()) DoWrite();
  }

  void DoRead() {
    ws.async_read_some(buffer, kReadChunk,
                       [self = shared_from_this()](const error_code& ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(const error_code& ec) {
    if (ec) {
      if (!too_big) {
        // A close frame supplies the code; any other failure leaves the code 0 and gives OnClose
        // the error text.
        if (ec == websocket::error::closed) close_code = ws.reason().code;
        else error = ec.message();
      }
      return Drop();
    }
    // Checked after each chunk, while the message is still arriving: with a cap of 100000 and two
    // full chunks, 65536 passes and 131072 is refused.
    if (buffer.size() > impl->options.max_message) {
      // The close handshake reads and drops the rest, so the page sees 1009.
      too_big = true;
      close_code = websocket::close_code::too_big;
      error = "message too big";
      buffer.consume(buffer.size());
      impl->Log(LogLevel::kDebug, "message above the size cap on connection " + std::to_string(id));
      queue.clear();
      if (!writing) {
        closing = true;
        writing = true;
        // No read is pending now, so this callback has to call Drop itself.
        ws.async_close(websocket::close_code::too_big, [self = shared_from_this()](const error_code&) { self->Drop(); });
      } else {
        Drop();
      }
      return;
    }
    if (!ws.is_message_done()) return DoRead();
    if (!ws.got_text()) {
      impl->Log(LogLevel::kDebug, "binary message dropped on connection " + std::to_string(id));
    } else {
      impl->handler->OnMessage(id, beast::buffers_to_string(buffer.data()));
    }
    buffer.consume(buffer.size());
    if (!gone) DoRead();
  }

  void Enqueue(Out out) {
    if (gone || closing) return;
    queue.push_back(std::move(out));
    // A size of 1 means the queue was empty and no write runs. With more entries, the running
    // write's callback goes on to the next.
    if (open && queue.size() == 1) DoWrite();
  }

  void DoWrite() {
    if (writing || queue.empty() || gone) return;
    writing = true;
    // The entry stays in the queue while it is written, because asio::buffer only points at its
    // text; push_back on a deque does not move it.
    Out& front = queue.front();
    if (front.close) {
      closing = true;
      // The pending read ends with the close handshake, and OnRead then calls Drop.
      ws.async_close(static_cast<websocket::close_code>(front.code),
                     [self = shared_from_this()](const error_code&) {
                       self->writing = false;
                       self->queue.clear();
                     });
      return;
    }
    ws.text(true);
    ws.async_write(asio::buffer(front.text), [self = shared_from_this()](const error_code& ec, size_t) {
      self->writing = false;
      if (ec) {
        self->impl->Log(LogLevel::kDebug, "write failed:ec:" + ec.message());
        self->queue.clear();
        return;
      }
      if (!self->queue.empty()) self->queue.pop_front();
      self->DoWrite();
    });
  }

  // Forgets the connection (once); the socket closes when the last handler
  // holding the session has run.
  void Drop() {
    // Several callbacks can end up here for one connection; only the first call acts, so OnClose
    // comes at most once.
    if (gone) return;
    gone = true;
    error_code ignored;
    Tcp().socket().close(ignored);
    const bool was_open = open;
    open = false;
    // Leaving the map may give up the last reference, and members are still used below.
    auto keep = shared_from_this();
    impl->sessions.erase(id);
    // Paired with OnOpen: a connection that never opened is not reported.
    if (was_open) impl->handler->OnClose(id, close_code, error);
    // The last session to go ends the loop without waiting for the stop timer.
    if (impl->stopping && impl->sessions.empty()) impl->ioc.stop();
  }

  Server::Impl* const impl;
  const ConnectionId id;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::empty_body>> parser;
  http::request<http::empty_body> request;
  std::optional<http::response<http::empty_body>> refusal;
  std::string target;
  std::deque<Out> queue;
  // open lasts from the accepted upgrade to Drop, writing covers one write or close in flight,
  // closing starts with the close frame, and gone is final.
  bool open = false, writing = false, closing = false, gone = false, too_big = false;
  int close_code = 0;
  std::string error;
};

void Server::Impl::DoAccept() {
  acceptor.async_accept(ioc, [this](const error_code& ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
  Log(LogLevel::kInfo, "async_accept end");
}

void Server::Impl::OnAccept(const error_code& ec, tcp::socket socket) {
  if (stopping || ec == asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors and the like: try again shortly instead of spinning.
    Log(LogLevel::kDebug, "accept failed:ec:" + ec.message());
    retry_timer.expires_after(std::chrono::milliseconds(100));
    retry_timer.async_wait([this](const error_code& e) {
      if (!e && !stopping) DoAccept();
    });
    return;
  }
  Log(LogLevel::kInfo, "try handshake");
  auto session = std::make_shared<Session>(this, ++last_id, std::move(socket));
  sessions.emplace(session->id, session);
  session->Begin();
  Log(LogLevel::kInfo, "start accept first");
  DoAccept();
  Log(LogLevel::kInfo, "accept end");
}

void Server::Impl::BeginStop() {
  stopping = true;
  error_code ignored;
  acceptor.close(ignored);
  retry_timer.cancel();
  work.reset();
  // A copy, because Drop erases from the map while this loop runs.
  std::vector<std::shared_ptr<Session>> all;
  for (auto& entry : sessions) all.push_back(entry.second);
  for (auto& s : all) {
    // An idle open session gets a close frame, one not yet open is dropped, and one already
    // closing is left to finish.
    if (s->open && !s->closing) {
      s->queue.clear();
      if (s->writing) {
        s->Drop();
      } else {
        // Only the read is in flight: the limit covers it and the close
        // handshake queued next (a stream takes no new limit while a read
        // and a write are both pending).
        s->Tcp().expires_after(kStopCloseLimit);
        s->Enqueue({true, static_cast<int>(websocket::close_code::going_away), {}});
      }
    } else if (!s->open) {
      s->Drop();
    }
  }
  if (sessions.empty()) return ioc.stop();
  // At most 2 x 500 ms for all sessions together, after which the loop stops whoever is left.
  stop_timer.expires_after(kStopCloseLimit * 2);
  stop_timer.async_wait([this](const error_code& e) {
    if (!e) ioc.stop();
  });
}

Server::Server(const ServerOptions& options, Handler* handler) : impl_(std::make_shared<Impl>(options, handler)) {}

// Waits without a limit for the loop to end, as the loop calls the handler through a bare pointer
// until then.
Server::~Server() { (void)Stop(std::chrono::milliseconds(-1)); }

ListenResult Server::Listen() {
  ListenResult result;
  Impl& m = *impl_;
  error_code ec;
  const auto address = asio::ip::make_address(m.options.address, ec);
  if (ec) {
    result.error_number = EINVAL;
    return result;
  }
  // Port 0 lets the system choose, so one try is enough. Otherwise first_port 9000 with port_tries
  // 3 goes through 9000, 9001 and 9002.
  const int tries = m.options.first_port == 0 ? 1 : std::max(1, m.options.port_tries);
  for (int i = 0; i < tries; ++i) {
    const int port = m.options.first_port == 0 ? 0 : m.options.first_port + i;
    if (port > 65535) break;
    m.acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4(), ec);
    if (ec) {
      result.socket_failed = true;
      result.error_number = ec.value();
      return result;
    }
    // Lets a port in TIME_WAIT be bound again; on Linux it never shares a
    // port that another socket listens on.
    m.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor.bind(tcp::endpoint(address, static_cast<unsigned short>(port)), ec);
    if (!ec) m.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) {
      // Asked of the socket, since for port 0 only it knows the number.
      result.port = m.acceptor.local_endpoint(ec).port();
      m.port = result.port;
      return result;
    }
    result.error_number = ec.value();
    error_code ignored;
    // open fails on an acceptor that is already open, so it is closed before the next port.
    m.acceptor.close(ignored);
  }
  return result;
}

namespace {

// Diffie-Hellman parameters only of at least 2048 bits; smaller ones are
// ignored (ECDHE is there anyway).
void LoadDhFile(SSL_CTX* ctx, const std::string& path, Handler* handler) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  EVP_PKEY* params = bio ? PEM_read_bio_Parameters(bio, nullptr) : nullptr;
  if (bio) BIO_free(bio);
  if (!params) {
    handler->Log(LogLevel::kInfo, "read failed:ec:cannot read Diffie-Hellman parameters from " + path);
    return;
  }
  const int bits = EVP_PKEY_get_bits(params);
  if (bits < 2048) {
    handler->Log(LogLevel::kInfo, "Diffie-Hellman parameters of " + std::to_string(bits) + " bits ignored");
    EVP_PKEY_free(params);
    return;
  }
  // On success the context owns params; only a failure leaves them to be freed here.
  if (SSL_CTX_set0_tmp_dh_pkey(ctx, params) != 1) EVP_PKEY_free(params);
}

}  // namespace

bool Server::Start(const TlsSettings& settings) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> hold(m.thread_mutex);
  // stopping is never reset, so a server that was stopped cannot start again.
  if (m.thread != 0 || !m.acceptor.is_open() || m.stopping) return false;
  m.tls.emplace(ssl::context::tls_server);
  SSL_CTX* ctx = m.tls->native_handle();
  SSL_CTX_set_options(ctx, SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Forward secrecy only: ephemeral elliptic-curve (or large DH) exchange.
  SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20");
  error_code ec;
  m.tls->use_certificate_chain(asio::buffer(settings.certificate_pem), ec);
  if (ec) m.Log(LogLevel::kInfo, "read failed:ec:" + ec.message());
  m.tls->use_private_key(asio::buffer(settings.private_key_pem), ssl::context::pem, ec);
  if (ec) m.Log(LogLevel::kInfo, "read failed:ec:" + ec.message());
  if (!settings.dh_file.empty()) LoadDhFile(ctx, settings.dh_file, m.handler);
  m.work.emplace(m.ioc.get_executor());
  m.DoAccept();
  std::shared_ptr<Impl> keep = impl_;  // the loop may outlive a Stop that timed out
  m.thread = StartThread([keep] {
    keep->ioc.run();
    keep->sessions.clear();
  });
  return m.thread != 0;
}

bool Server::Stop(std::chrono::milliseconds limit) {
  Impl& m = *impl_;
  ThreadId thread;
  {
    std::lock_guard<std::mutex> hold(m.thread_mutex);
    // Only the id is read under the lock; waiting with it held would block Start and other Stop
    // calls.
    thread = m.thread;
  }
  if (thread == 0) return true;
  asio::post(m.ioc, [impl = impl_.get()] {
    if (!impl->stopping) impl->BeginStop();
  });
  // After a time-out the thread id stays set, so Stop can be called again to go on waiting; the
  // second post finds stopping set and does nothing.
  if (!WaitThread(thread, limit.count() < 0 ? -1 : static_cast<int>(limit.count()))) return false;
  std::lock_guard<std::mutex> hold(m.thread_mutex);
  m.thread = 0;
  return true;
}

void Server::Send(ConnectionId id, std::string text) {
  asio::post(impl_->ioc, [impl = impl_.get(), id, text = std::move(text)]() mutable {
    // Looked up on the loop, as the connection may have gone since the call; the text is then
    // dropped.
    const auto it = impl->sessions.find(id);
    if (it != impl->sessions.end() && !impl->stopping) it->second->Enqueue({false, 0, std::move(text)});
  });
}

void Server::Close(ConnectionId id, int code) {
  asio::post(impl_->ioc, [impl = impl_.get(), id, code] {
    const auto it = impl->sessions.find(id);
    // Queued behind texts already waiting, so they are written before the close frame.
    if (it != impl->sessions.end() && !impl->stopping) it->second->Enqueue({true, code, {}});
  });
}

// 0 until Listen has bound a port.
int Server::port() const { return impl_->port.load(); }

}  // namespace wss
}  // namespace platform
