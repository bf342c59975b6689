// Shared set-up of the protocol tests: a fresh chat-server fixture, a fake
// owner and a chat-server filter, and a capture of the business log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log_manager.h"
#include "platform/debugview/debug_output.h"
#include "protocol/chat_msg_filter.h"
#include "protocol/handler_steps.h"
#include "support/chat_server_process.h"
#include "support/fake_owner.h"
#include "wire/SessionMsg.pb.h"

namespace protocol_test {

// Collects every business log line (through the debug view) while alive.
class LogCapture {
 public:
  LogCapture() {
    platform::SetDebugOutputSinkForTesting([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(text);
    });
    SetLogToDebugView(true);
  }
  ~LogCapture() {
    SetLogToDebugView(false);
    platform::SetDebugOutputSinkForTesting(nullptr);
  }
  // Lines containing `text`.
  size_t Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_)
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The request handlers the tests send under (a dispatcher without any handler
// drops every frame). Their base's HandleMessage takes unclaimed frames.
template <uint16_t kSend, uint16_t kRecv>
class TestRequestHander : public util::RequestHander<kSend, kRecv> {};

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    filter = std::make_unique<util::ChatMsgFilter>(&owner);
    owner.Attach(filter.get(), "127.0.0.1", server.ChatPort());
    filter->RegisterHandler(std::make_shared<TestRequestHander<3, 4>>());
    filter->RegisterHandler(std::make_shared<TestRequestHander<11, 12>>());
    filter->RegisterHandler(std::make_shared<TestRequestHander<1009, 1110>>());
    filter->RegisterHandler(std::make_shared<TestRequestHander<1101, 1102>>());
  }
  void TearDown() override {
    owner.Detach();
    if (filter) filter->Stop();
    filter.reset();
    server.Stop();
  }
  // Connects and reports online, as a signed-in business layer would.
  // Returns once the fixture has seen the link too, so pushes reach it.
  void ConnectOnline() {
    size_t from = server.EventCount();
    ASSERT_TRUE(filter->ConnectSync("127.0.0.1", server.ChatPort()));
    ASSERT_TRUE(server.WaitEvent(ChatServerProcess::Named("connect"), 5s, &from));
    owner.SetStatus(bussiness::CONNECTION_STATUS_ONLINE);
  }
  // A chat message (command 1101) of session 3 with the text.
  static im::MsgData Message(const std::string& text) {
    im::MsgData m;
    m.set_session_id(3);
    m.set_session_type(2);
    m.set_msg_type(1);
    m.set_msg_content(text);
    return m;
  }
  // Scripts `reply` (a JSON array of frame specs) for requests `cmdid`.
  void Script(int cmdid, const std::string& reply, int times = -1) {
    Json::Value c;
    c["op"] = "script";
    c["cmdid"] = cmdid;
    c["reply"] = ParseJson(reply);
    if (times > 0) c["times"] = times;
    ASSERT_EQ(server.Control(c)["event"].asString(), "ok");
  }

  LogCapture log;
  ChatServerProcess server;
  FakeOwner owner;
  std::unique_ptr<util::ChatMsgFilter> filter;
};

}  // namespace protocol_test
