#include "oss_fixture.h"

#include <fcntl.h>
#include <openssl/sha.h>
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

extern char** environ;

namespace orvtest {
namespace {

const std::string kFixtureDir = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/oss";

int Spawn(std::vector<std::string> args, int stdin_fd, int stdout_fd) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool WaitFor(int pid, int timeout_ms, int* status) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 || std::chrono::steady_clock::now() > end) return false;
    usleep(5000);
  }
}

}  // namespace

OssFixture::OssFixture(const OssFixtureOptions& options) {
  signal(SIGPIPE, SIG_IGN);  // a fixture that died must fail the test, not end it
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-oss-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  int status = 0;
  const int ca = Spawn({"bash", kFixtureDir + "/make-ca.sh", dir_}, -1, -1);
  if (ca < 0 || !WaitFor(ca, 30000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error_ = "the test CA could not be made";
    return;
  }
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::vector<std::string> args = {ORV_NODE_EXECUTABLE, kFixtureDir + "/server.js",
                                   "--root", dir_ + "/store",
                                   "--cert", dir_ + "/server.pem",
                                   "--key", dir_ + "/server-key.pem",
                                   "--log", dir_ + "/requests.log",
                                   "--cname", "pic.localhost=" + options.cname_bucket,
                                   "--clock-offset-ms", std::to_string(options.clock_offset_ms)};
  if (!options.credentials_json.empty()) {
    args.push_back("--credentials");
    args.push_back(options.credentials_json);
  }
  pid_ = Spawn(args, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (pid_ < 0) {
    error_ = "node could not be started";
    return;
  }
  std::string line;
  if (!ReadLine(&line, 20000) || line.compare(0, 5, "PORT ") != 0) {
    error_ = "the fixture did not start: " + line;
    return;
  }
  port_ = std::atoi(line.c_str() + 5);
}

OssFixture::~OssFixture() {
  if (to_child_ >= 0) close(to_child_);  // the fixture exits when its stdin closes
  if (pid_ > 0) {
    int status = 0;
    if (!WaitFor(pid_, 5000, &status)) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, 5000, &status);
    }
  }
  if (from_child_ >= 0) close(from_child_);
  if (!dir_.empty() && !std::getenv("ORV_KEEP_OSS_FIXTURE")) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool OssFixture::ReadLine(std::string* line, int timeout_ms) {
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

bool OssFixture::Command(const std::string& line) {
  const std::string text = line + "\n";
  if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  std::string answer;
  return ReadLine(&answer, 10000) && answer == "ok";
}

std::vector<Json::Value> OssFixture::Requests() const {
  std::vector<Json::Value> out;
  std::ifstream in(dir_ + "/requests.log");
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(in, line)) {
    Json::Value v;
    std::string errors;
    std::istringstream s(line);
    if (Json::parseFromStream(builder, s, &v, &errors)) out.push_back(v);
  }
  return out;
}

void OssFixture::ClearRequests() { std::ofstream(dir_ + "/requests.log", std::ios::trunc); }

std::string OssFixture::ObjectPath(const std::string& bucket, const std::string& key) const {
  std::string material = bucket + std::string(1, '\0') + key;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char c : digest) {
    name.push_back(kHex[c >> 4]);
    name.push_back(kHex[c & 15]);
  }
  return dir_ + "/store/objects/" + name;
}

bool OssFixture::ObjectBytes(const std::string& bucket, const std::string& key, std::string* bytes) const {
  std::ifstream in(ObjectPath(bucket, key), std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

}  // namespace orvtest
