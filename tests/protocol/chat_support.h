// The chat-traffic tests' stand-in for the business layer: an owner that
// follows the status rules (the shared fake owner), holds a small organisation
// cache a test fills, and acknowledges the 1101 and 1107 pushes from a queue
// thread with the read flag the test chooses; and a client connection signed
// in to the chat-server fixture as one user.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/chat_server_process.h"
#include "support/fake_owner.h"

namespace chat_test {

using namespace std::chrono_literals;

// Request time-outs and waits of the filter are multiplied by these: roomy for
// requests that are answered (a loaded machine must not fail them), short where
// a test waits for time-outs on purpose.
constexpr double kTimeoutScale = 0.3;
constexpr double kShortTimeoutScale = 0.05;

class ChatOwner : public protocol_test::FakeOwner {
 public:
  ChatOwner();
  ~ChatOwner() override;

  // Starts acknowledging pushes on `filter` as user `uid`; 1101 pushes get
  // `read_flag`. Without a call nothing is acknowledged.
  void StartAcknowledging(util::ChatMsgFilter* filter, uint32_t uid, int read_flag);
  void SetReadFlag(int read_flag);
  // Stops the queue thread (before the filter goes away). Idempotent.
  void StopAcknowledging();
  // Results of the acknowledgement calls so far.
  std::vector<int> AckResults();

  void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) override;

  bool FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) override;
  bool FindDepartmentById(int department_id, uiadaptor::DepartmentData* out) override;
  bool FindCompanyById(int cid, uiadaptor::CompanyData* out) override;
  void AddUser(const uiadaptor::CompanyUserData& user);
  void AddDepartment(const uiadaptor::DepartmentData& department);
  void AddCompany(const uiadaptor::CompanyData& company);

 private:
  void AckLoop();

  std::mutex cache_mutex_;
  std::map<std::pair<int, int>, uiadaptor::CompanyUserData> users_;
  std::map<int, uiadaptor::DepartmentData> departments_;
  std::map<int, uiadaptor::CompanyData> companies_;

  std::mutex ack_mutex_;
  std::condition_variable ack_cond_;
  std::deque<uiadaptor::NotificationPtr> ack_queue_;  // guarded by ack_mutex_
  std::vector<int> ack_results_;                      // guarded by ack_mutex_
  util::ChatMsgFilter* ack_filter_ = nullptr;          // guarded by ack_mutex_
  uint32_t ack_uid_ = 0;                              // guarded by ack_mutex_
  int read_flag_ = 0;                                 // guarded by ack_mutex_
  bool ack_stop_ = false;                             // guarded by ack_mutex_
  std::thread ack_thread_;
};

// One client connection with the chat-server connection's handlers registered.
class ChatClient {
 public:
  ChatClient() = default;
  ~ChatClient() { Close(); }
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // Connects, takes a session key (3) and signs in (7) as `uid` through the
  // sign-in handlers, then reports online. The fixture's sign-in answer is
  // scripted here for this one login.
  // Without `acknowledge` the pushes are left for the test to answer.
  [[nodiscard]] bool SignIn(protocol_test::ChatServerProcess& server, uint32_t uid, int read_flag = 0,
                            bool acknowledge = true);
  void Close();

  util::ChatMsgFilter* filter() { return filter_.get(); }
  uint32_t uid() const { return uid_; }

  ChatOwner owner;

 private:
  std::unique_ptr<util::ChatMsgFilter> filter_;
  uint32_t uid_ = 0;
};

// A control command from a JSON text, which must be answered "ok".
Json::Value ControlOk(protocol_test::ChatServerProcess& server, const std::string& json);

}  // namespace chat_test
