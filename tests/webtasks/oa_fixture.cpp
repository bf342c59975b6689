#include "oa_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/shell/spawn.h"
#include "wss_client.h"

extern char** environ;

namespace orvtest {
namespace {

const std::string kFixtureDir = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/oa";

std::string Base64Decode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0;
  uint32_t value = 0;
  for (const char c : text) {
    const size_t index = kAlphabet.find(c);
    if (index == std::string::npos) continue;
    value = ((value << 6) | static_cast<uint32_t>(index)) & 0xFFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

OaCertificates::OaCertificates() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-oa-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  RunShell("bash '" + std::string(ORV_SOURCE_DIR) + "/tests/fixtures/oss/make-ca.sh' '" + dir_ + "'");
  if (ReadWholeFile(dir_ + "/server.pem").empty()) error_ = "the test CA could not be made";
}

OaCertificates::~OaCertificates() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

OaFixture::OaFixture(const OaCertificates& certificates) {
  signal(SIGPIPE, SIG_IGN);
  if (!certificates.ok()) {
    error_ = certificates.error();
    return;
  }
  static int counter = 0;
  log_ = certificates.dir() + "/requests-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::vector<std::string> args = {ORV_NODE_EXECUTABLE,        kFixtureDir + "/server.js",
                                   "--cert",                   certificates.dir() + "/server.pem",
                                   "--key",                    certificates.dir() + "/server-key.pem",
                                   "--log",                    log_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  std::string line;
  if (pid_ < 0 || !ReadLine(&line, 20000) || line.compare(0, 5, "PORT ") != 0) {
    error_ = "the OA fixture did not start: " + line;
    return;
  }
  port_ = std::atoi(line.c_str() + 5);
}

OaFixture::~OaFixture() {
  if (to_child_ >= 0) close(to_child_);
  if (pid_ > 0) {
    int status = 0;
    if (platform::WaitProcess(pid_, 5000, &status) != 0) {
      kill(pid_, SIGKILL);
      (void)platform::WaitProcess(pid_, 5000, &status);
    }
  }
  if (from_child_ >= 0) close(from_child_);
}

bool OaFixture::ReadLine(std::string* line, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{from_child_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[512];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool OaFixture::Command(const Json::Value& command) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string text = Json::writeString(builder, command) + "\n";
  if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  std::string answer;
  return ReadLine(&answer, 10000) && answer == "ok";
}

bool OaFixture::Serve(const std::string& path, const std::string& body) {
  Json::Value c;
  c["op"] = "serve";
  c["path"] = path;
  c["body"] = body;
  return Command(c);
}

std::vector<Json::Value> OaFixture::Requests() const {
  std::vector<Json::Value> out;
  std::ifstream in(log_);
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(in, line)) {
    Json::Value v;
    std::string errors;
    std::istringstream s(line);
    if (!Json::parseFromStream(builder, s, &v, &errors)) continue;
    v["body"] = Base64Decode(v["body"].asString());
    out.push_back(v);
  }
  return out;
}

bool HeaderValue(const Json::Value& request, const std::string& name, std::string* value) {
  for (const Json::Value& line : request["headers"]) {
    const std::string text = line.asString();
    const size_t colon = text.find(':');
    if (colon != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < colon; ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(name[i])))
        same = false;
    if (!same) continue;
    *value = text.substr(colon + 1);
    while (!value->empty() && value->front() == ' ') value->erase(0, 1);
    return true;
  }
  return false;
}

}  // namespace orvtest
