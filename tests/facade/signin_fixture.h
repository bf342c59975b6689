// A COvAPI with a real adaptor against the chat-server fixture, on a fresh
// home and runtime folder (the account mutexes live there), with one
// account the fixture signs in by its digest ("123456" salted).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "support/chat_server_process.h"

namespace facade_test {

constexpr wchar_t kAccount[] = L"13800000042";
constexpr int kUid = 1042;
constexpr const char* kDigest = "7c107ff5a06da104c22d25a59a92f1e3";

// What a slot was called with, for a test thread to wait on.
template <class T>
class SlotLog {
 public:
  void Push(T value) {
    std::lock_guard<std::mutex> lock(mu_);
    values_.push_back(std::move(value));
    cv_.notify_all();
  }
  // True once at least `count` calls came within `limit`.
  bool WaitCount(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return values_.size() >= count; });
  }
  std::vector<T> Values() const {
    std::lock_guard<std::mutex> lock(mu_);
    return values_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> values_;
};

class SignInFixture : public ::testing::Test {
 protected:
  // `companies`: the account's company list as the fixture's JSON.
  void StartAll(const std::string& companies) {
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    folder_ = (std::filesystem::temp_directory_path() / "orv-facade-signin-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    ::mkdir((folder_ + "/run").c_str(), 0700);
    ::mkdir((folder_ + "/home").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    ASSERT_TRUE(server_.Start());
    ASSERT_EQ(server_.Control(R"({"op":"signin.data"})")["event"].asString(), "ok");
    const std::string accounts = std::string(R"({"op":"accounts","accounts":{"13800000042":{"digest":")") + kDigest +
                                 R"(","uid":1042,"name":"Login Tester","companies":)" + companies + "}}}";
    ASSERT_EQ(server_.Control(accounts.c_str())["event"].asString(), "ok");
    ASSERT_EQ(api_.Init(platform::Utf8ToWide(folder_ + "/home"), L"127.0.0.1",
                        std::to_wstring(server_.Port("serverlist")), false, false),
              0);
  }
  void TearDown() override {
    api_.Shutdown();
    EXPECT_TRUE(server_.Stop());
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  void Script(const std::string& command) {
    ASSERT_EQ(server_.Control(command.c_str())["event"].asString(), "ok") << command;
  }

  std::string folder_;
  protocol_test::ChatServerProcess server_;
  COvAPI api_;
};

}  // namespace facade_test
