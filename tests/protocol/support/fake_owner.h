// A filter owner for tests that follows the business layer's status rules as
// written: the four statuses, the IsConnected check, the scaled 20 s wait for
// a reconnect, the missing background-thread object. Tests script only what
// the reconnect thread does when woken.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/chat_msg_filter.h"

namespace protocol_test {

class FakeOwner : public util::ChatMsgOwner {
 public:
  enum class Reconnect {
    kSucceed,  // ReConnectSync to the attached address; online on success, offline on failure
    kFail,     // offline, reconnect-done signalled
    kHang,     // nothing: the waiter runs out its wait
  };

  FakeOwner();
  ~FakeOwner() override;

  // The chat-server filter whose session is checked and reconnected.
  void Attach(util::ChatMsgFilter* filter, const std::string& host, const std::string& port);
  // Stops the reconnect thread (before the filter goes away).
  void Detach();

  void SetStatus(int status);
  int Status() const;
  void SetHasBackgroundThreadUtil(bool present);
  void ScriptReconnect(Reconnect outcome);
  // How long CheckLoginConnection waits for the reconnect thread's outcome;
  // by default the 20 s figure at the filter's time scale. Tests whose
  // reconnect really happens give it the unscaled figure: the wait ends as
  // soon as the reconnect is done, and a loaded machine may take longer than
  // the scaled second to connect.
  void SetReconnectWait(std::chrono::milliseconds wait);

  int CheckLoginConnection() override;
  bool HasBackgroundThreadUtil() const override;
  void WakeUpAutoReConnect() override;
  void OnConnectionClosed() override;
  void OnRequestLinkLost() override;
  void AddClosedDirectConnection(const std::string& transfer_name) override;
  void RemovePeerSession(int peer_id) override;
  void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) override;
  bool FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) override;
  bool FindDepartmentById(int department_id, uiadaptor::DepartmentData* out) override;
  bool FindCompanyById(int cid, uiadaptor::CompanyData* out) override;

  // Waits until at least `count` notifications arrived; returns them all.
  std::vector<uiadaptor::NotificationPtr> WaitNotifications(size_t count, std::chrono::milliseconds limit);

  std::atomic<int> check_calls{0};
  std::atomic<int> wake_calls{0};    // the filter's WakeUpAutoReConnect calls
  std::atomic<int> closed_calls{0};
  std::atomic<int> link_lost_calls{0};
  std::atomic<int> reconnects{0};
  std::vector<std::string> closed_links;  // guarded by mutex_
  std::vector<int> removed_peers;         // guarded by mutex_

 private:
  void SignalReconnectLocked();
  int WaitForReconnect(std::unique_lock<std::mutex>& lock);
  bool LinkConnected(std::unique_lock<std::mutex>& lock);  // unlocked while asking the session
  int TakeClosedLinkLocked();  // online with a closed socket
  void ReconnectLoop();
  void DisconnectAndCancelRequests();

  mutable std::mutex mutex_;
  std::condition_variable reconnect_signal_;
  std::condition_variable reconnect_done_;
  std::condition_variable notified_;
  int status_ = bussiness::CONNECTION_STATUS_LOGGED_OUT;
  bool background_ = true;
  Reconnect outcome_ = Reconnect::kSucceed;
  std::chrono::milliseconds reconnect_wait_{0};  // 0: the scaled figure
  unsigned signals_ = 0;
  unsigned done_generation_ = 0;
  bool stop_ = false;
  util::ChatMsgFilter* filter_ = nullptr;
  std::string host_, port_;
  std::vector<uiadaptor::NotificationPtr> notifications_;
  std::thread thread_;
};

}  // namespace protocol_test
