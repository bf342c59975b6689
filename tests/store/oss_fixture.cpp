/*
 * Starts the object-store server as a child process and shows tests what it was asked and what it
 * stored. The constructor goes through temp folder, CA script, node server and port line in that
 * order, as each step needs the one before. The first failure sets error_ and leaves port_ at 0,
 * which ok() reports. Commands go over the child's pipes, while requests and objects are read from
 * files under dir_. The destructor stops the server before it removes that folder.
 */
#include "oss_fixture.h"

#include <openssl/sha.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvtest {
namespace {

const std::string kFixtureDir = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/oss";

}  // namespace

OssFixture::OssFixture(const OssFixtureOptions& options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-oss-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs the string's own buffer. dir_ is set after
  // it succeeds, so the destructor removes nothing that was not made here.
  if (!mkdtemp(pattern.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  int status = 0;
  const int ca = SpawnWithStreams({"bash", kFixtureDir + "/make-ca.sh", dir_}, -1, -1);
  if (ca < 0 || !WaitChild(ca, 30000, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error_ = "the test CA could not be made";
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
  if (!child_.Start(args)) {
    error_ = "node could not be started";
    return;
  }
  std::string line;
  if (!child_.ReadLine(&line, 20000) || line.compare(0, 5, "PORT ") != 0) {
    error_ = "the fixture did not start: " + line;
    return;
  }
  // For "PORT 41234" the five skipped characters leave 41234. Text that is no number gives 0,
  // which ok() treats as a failed start.
  port_ = std::atoi(line.c_str() + 5);
}

OssFixture::~OssFixture() {
  child_.Stop();  // the fixture exits when its stdin closes
  if (!dir_.empty() && !std::getenv("ORV_KEEP_OSS_FIXTURE")) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool OssFixture::Command(const std::string& line) {
  std::string answer;
  return child_.Write(line + "\n") && child_.ReadLine(&answer, 10000) && answer == "ok";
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
  // The zero byte keeps bucket "ab" with key "c" apart from bucket "a" with key "bc", which would
  // otherwise hash to the same file name.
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
  // A file that cannot be opened means there is no such object, whereas an empty object returns
  // true with an empty string.
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

}  // namespace orvtest
