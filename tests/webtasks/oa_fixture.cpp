/*
 * Runs a Node server that plays the OA site for tests and reads back the requests it received.
 * OaCertificates must come first: it makes a temporary folder with the server's certificate and
 * key, where each OaFixture also puts its request log, so it has to outlive the fixtures. Commands
 * go to the child process as single JSON lines over its input, and requests are read from the log
 * file.
 */
#include "oa_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "wss_client.h"

namespace orvtest {
namespace {

const std::string kFixtureDir = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/oa";

// Gathers six bits per character and emits a byte once eight are there. "TQ==" gives 19 and 16, so
// value is 1232 with 12 bits; shifted right by 4 that is 77, "M". Characters outside the alphabet,
// padding included, are skipped, and leftover bits are dropped.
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
  // mkdtemp writes the chosen name over the X's, so the string must be modifiable.
  if (!mkdtemp(pattern.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  // Set only after success, so the destructor never removes a folder that was not made here.
  dir_ = pattern;
  RunShell("bash '" + std::string(ORV_SOURCE_DIR) + "/tests/fixtures/oss/make-ca.sh' '" + dir_ + "'");
  if (ReadWholeFile(dir_ + "/server.pem").empty()) error_ = "the test CA could not be made";
}

OaCertificates::~OaCertificates() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

OaFixture::OaFixture(const OaCertificates& certificates) {
  if (!certificates.ok()) {
    error_ = certificates.error();
    return;
  }
  static int counter = 0;
  // Process id and counter keep the logs of several fixtures in one folder apart.
  log_ = certificates.dir() + "/requests-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log";
  std::vector<std::string> args = {ORV_NODE_EXECUTABLE,        kFixtureDir + "/server.js",
                                   "--cert",                   certificates.dir() + "/server.pem",
                                   "--key",                    certificates.dir() + "/server-key.pem",
                                   "--log",                    log_};
  std::string line;
  // The server reports its port as its first line, for instance "PORT 8443", and the number is
  // read from the sixth character on.
  if (!child_.Start(args) || !child_.ReadLine(&line, 20000) || line.compare(0, 5, "PORT ") != 0) {
    error_ = "the OA fixture did not start: " + line;
    return;
  }
  port_ = std::atoi(line.c_str() + 5);
}

OaFixture::~OaFixture() = default;

// Empty indentation keeps the JSON on one line, as the newline marks the end of a command. It
// waits up to 10 s for "ok".
bool OaFixture::Command(const Json::Value& command) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::string answer;
  return child_.Write(Json::writeString(builder, command) + "\n") && child_.ReadLine(&answer, 10000) && answer == "ok";
}

bool OaFixture::Serve(const std::string& path, const std::string& body) {
  Json::Value c;
  c["op"] = "serve";
  c["path"] = path;
  c["body"] = body;
  return Command(c);
}

// Reads the whole log again on each call, in file order. Lines that do not parse are skipped, and
// bodies are decoded from Base64.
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

// Finds the first header with this name, ignoring case, and strips the spaces before its value. If
// there is none, *value is left alone.
bool HeaderValue(const Json::Value& request, const std::string& name, std::string* value) {
  for (const Json::Value& line : request["headers"]) {
    const std::string text = line.asString();
    const size_t colon = text.find(':');
    // A colon at any other position means a name of another length, which also keeps the loop
    // below within both strings.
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
