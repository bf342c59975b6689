// Shared set-up of the object-store tests: a client pointed at the fixture
// with short time-outs, test credentials and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "oss_fixture.h"
#include "oss_test_token.h"
#include "platform/clock.h"
#include "store/aliyun_oss_util.h"

namespace orvtest {

inline util::OssClientSettings FixtureSettings(const OssFixture& f) {
  util::OssClientSettings s;
  s.endpoint = f.endpoint();
  s.image_endpoint = f.image_endpoint();
  s.image_cname = f.image_cname();
  s.ca_file = f.ca_file();
  // Short enough that a stalled reply fails well within the fault tests' bound,
  // long enough for a loaded machine: the fixture digests and stores a 40 MiB
  // body before it answers, and no byte moves meanwhile.
  s.connect_timeout_ms = 10000;
  s.low_speed_bytes_per_s = 1024;
  s.low_speed_time_s = 5;
  return s;
}

inline std::string RandomBytes(size_t n, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t v = gen();
    for (size_t j = 0; j < 4 && i + j < n; ++j) s[i + j] = static_cast<char>(v >> (8 * j));
  }
  return s;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A fixture, a client on it and a private work folder.
class OssTest : public ::testing::Test {
 protected:
  explicit OssTest(OssFixtureOptions options = {}) : fixture_(options) {}
  void SetUp() override {
    ASSERT_TRUE(fixture_.ok()) << fixture_.error();
    ASSERT_TRUE(oss_.InitializeSdk());
    oss_.SetSettings(FixtureSettings(fixture_));
    work_ = fixture_.dir() + "/work";
    std::filesystem::create_directories(work_);
  }
  // The requests of one operation ("put", "part", "list", "complete", ...).
  std::vector<Json::Value> Ops(const std::string& op) const {
    std::vector<Json::Value> out;
    for (const auto& r : fixture_.Requests())
      if (r["op"].asString() == op) out.push_back(r);
    return out;
  }

  OssFixture fixture_;
  util::AliyunOssUtil oss_;
  std::string work_;
};

}  // namespace orvtest
