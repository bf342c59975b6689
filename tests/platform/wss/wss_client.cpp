/*
 * Drives a Node child process by writing one JSON command per line to it and reading one JSON
 * event per line back. Events that arrive while a caller waits for something else stay in events_
 * until a later Expect takes them, so callers may ask for them in another order than they came.
 * Reading happens only inside these waits, on the caller's thread, and nothing here is locked. The
 * free functions at the end supply certificates, file contents, shell output and ports.
 */
#include "wss_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvtest {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Failures do not throw: they leave a text in error_, and ok() turns false. The answered ping
// proves that the script is running and reads commands, which a successful start of the process
// alone does not show.
WssClient::WssClient() {
  const std::string dir = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/wss-client";
  if (access((dir + "/node_modules/ws").c_str(), F_OK) != 0) {
    error_ = "the fixture's packages are missing: run scripts/install-deps.sh";
    return;
  }
  if (!child_.Start({ORV_NODE_EXECUTABLE, dir + "/client.js"})) {
    error_ = "node could not be started";
    return;
  }
  Json::Value ping;
  ping["op"] = "ping";
  Json::Value pong;
  if (!Command(ping) || !Expect([](const Json::Value& e) { return e["ev"] == "pong"; }, 20000, &pong))
    error_ = "the client fixture did not start";
}

WssClient::~WssClient() = default;

bool WssClient::Command(const Json::Value& command) {
  Json::StreamWriterBuilder builder;
  // An empty indentation puts the whole object on one line; a line break inside it would split the
  // command in two.
  builder["indentation"] = "";
  return child_.Write(Json::writeString(builder, command) + "\n");
}

bool WssClient::Connect(const std::string& name, const std::string& url, const std::string* origin,
                        const std::string* host) {
  Json::Value c;
  c["op"] = "connect";
  c["name"] = name;
  c["url"] = url;
  // A null pointer leaves the field out, which is different from sending an empty value.
  if (origin) c["origin"] = *origin;
  if (host) c["host"] = *host;
  return Command(c);
}

bool WssClient::Send(const std::string& name, const std::string& text) {
  Json::Value c;
  c["op"] = "send";
  c["name"] = name;
  c["text"] = text;
  return Command(c);
}

bool WssClient::Answer(const std::string& name, const std::string& body, bool quiet) {
  Json::Value c, ping, pong;
  c["op"] = "answer";
  c["name"] = name;
  c["body"] = body;
  c["quiet"] = quiet;
  ping["op"] = "ping";
  // Commands are read in order: the pong shows the answer is in place, so a
  // notice sent next cannot overtake it.
  return Command(c) && Command(ping) && Expect([](const Json::Value& e) { return e["ev"] == "pong"; }, 20000, &pong);
}

bool WssClient::Stall(const std::string& name, const std::string& kind, int port) {
  Json::Value c, e;
  c["op"] = kind;
  c["name"] = name;
  c["port"] = port;
  // The event awaited depends on the kind: "tls-idle" counts as connected only after its TLS
  // handshake, any other kind already after the TCP connect.
  return Command(c) && ExpectEvent(name, kind == "tls-idle" ? "tls-open" : "tcp-open", 20000, &e);
}

// True means that a line was read, not that an event was added: a line that is not valid JSON is
// dropped and still gives true.
bool WssClient::ReadMore(int timeout_ms) {
  std::string line;
  if (!child_.ReadLine(&line, timeout_ms)) return false;
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream s(line);
  if (Json::parseFromStream(builder, s, &v, &errors)) events_.push_back(v);
  return true;
}

bool WssClient::Expect(const std::function<bool(const Json::Value&)>& match, int timeout_ms, Json::Value* event) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Events before this index have already failed the match in this call. New ones are appended at
  // the back, so each is tested once.
  size_t checked = 0;
  for (;;) {
    for (; checked < events_.size(); ++checked) {
      if (match(events_[checked])) {
        if (event) *event = events_[checked];
        events_.erase(events_.begin() + static_cast<long>(checked));
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Checked only after the stored events, so a timeout of 0 still finds one that has already
    // arrived.
    if (left <= 0) return false;
    if (!ReadMore(static_cast<int>(left)) && Clock::now() >= end) return false;
  }
}

bool WssClient::ExpectEvent(const std::string& name, const std::string& kinds, int timeout_ms, Json::Value* event) {
  // The bars make the search match whole words: "|close|" is not found in "|raw-closed|", while
  // plain "close" would be found in "raw-closed".
  const std::string wanted = "|" + kinds + "|";
  return Expect(
      [&](const Json::Value& e) {
        return e["name"].asString() == name && wanted.find("|" + e["ev"].asString() + "|") != std::string::npos;
      },
      timeout_ms, event);
}

bool WssClient::QuietFor(const std::string& name, int ms) {
  // Stored events count too, and one that breaks the silence is taken from the store. When all is
  // quiet, the call lasts the full time.
  return !Expect([&](const Json::Value& e) { return e["name"].asString() == name; }, ms, nullptr);
}

bool MakeTestCertificate(const std::string& dir, std::string* cert_pem, std::string* key_pem) {
  const std::string cert = dir + "/test.crt", key = dir + "/test.key";
  const int pid = SpawnWithStreams({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                         "-days", "2", "-keyout", key, "-out", cert},
                        -1, open("/dev/null", O_WRONLY | O_CLOEXEC));
  int status = 0;
  // The exit code has a meaning only after a normal exit, hence the order of the checks. The files
  // are read only when openssl ended with 0.
  if (pid < 0 || !WaitChild(pid, 30000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  *cert_pem = ReadWholeFile(cert);
  *key_pem = ReadWholeFile(key);
  return !cert_pem->empty() && !key_pem->empty();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strips all line breaks at the end, so "a\r\n\n" gives "a". The exit status is not reported: a
// failed command shows only in what it printed.
std::string RunShell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the address lets the system choose, and getsockname reads the choice back. The
  // socket is closed before returning, so nothing reserves the port; 0 means failure.
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

}  // namespace orvtest
