// The stand-in for the business layer in the chat-traffic tests: an owner whose
// status is always online, whose organisation cache a test fills, and which
// keeps every notification a push handler hands up, for the test to take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "protocol/chat_msg_owner.h"

namespace chat_test {

class FakeChatOwner : public util::ChatMsgOwner {
 public:
  int CheckLoginConnection() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  bool HasBackgroundThreadUtil() const override { return true; }
  void WakeUpAutoReConnect() override {}
  void OnConnectionClosed() override {}
  void AddClosedDirectConnection(const std::string&) override {}
  void RemovePeerSession(int) override {}

  void ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notifications_.push_back(std::move(notification));
    }
    cond_.notify_all();
  }

  bool FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = users_.find({uid, cid});
    if (it == users_.end()) return false;
    *out = it->second;
    return true;
  }
  bool FindDepartmentById(int id, uiadaptor::DepartmentData* out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = departments_.find(id);
    if (it == departments_.end()) return false;
    *out = it->second;
    return true;
  }
  bool FindCompanyById(int cid, uiadaptor::CompanyData* out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = companies_.find(cid);
    if (it == companies_.end()) return false;
    *out = it->second;
    return true;
  }

  // The cache a test fills before a push arrives.
  void AddUser(const uiadaptor::CompanyUserData& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    users_[{user.uid, user.cid}] = user;
  }
  void AddDepartment(const uiadaptor::DepartmentData& department) {
    std::lock_guard<std::mutex> lock(mutex_);
    departments_[department.pid] = department;
  }
  void AddCompany(const uiadaptor::CompanyData& company) {
    std::lock_guard<std::mutex> lock(mutex_);
    companies_[company.cid] = company;
  }

  void SetStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }

  // The next notification handed up, waiting up to `timeout`; null when none came.
  uiadaptor::NotificationPtr Take(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cond_.wait_for(lock, timeout, [this] { return !notifications_.empty(); })) return nullptr;
    auto next = notifications_.front();
    notifications_.pop_front();
    return next;
  }

  size_t PendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifications_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int status_ = bussiness::CONNECTION_STATUS_ONLINE;
  std::deque<uiadaptor::NotificationPtr> notifications_;
  std::map<std::pair<int, int>, uiadaptor::CompanyUserData> users_;
  std::map<int, uiadaptor::DepartmentData> departments_;
  std::map<int, uiadaptor::CompanyData> companies_;
};

}  // namespace chat_test
