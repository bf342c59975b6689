/*
 * Signs a test client in to the chat-server fixture and answers the pushes it receives. Each
 * notification handed to the owner goes both into an acknowledgement queue and on to the base
 * class, so a test can still take it while the queue thread replies to it. The acknowledgement
 * state and the organisation cache have separate mutexes, so lookups do not wait for
 * acknowledging. Sign-in starts acknowledging as its last step, and closing stops that thread
 * before the filter it sends on is destroyed.
 */
#include "chat_support.h"

#include <gtest/gtest.h>

#include "protocol/handlers/message_hander_get_session_key_v1.h"
#include "protocol/handlers/message_hander_login_v1.h"
#include "protocol/handlers/message_hander_message_notification_v1.h"
#include "protocol/handlers/message_hander_report_readed_msg_notification_v1.h"
#include "protocol/main_connection_handlers.h"
#include "records/notifications.h"

namespace chat_test {

// The thread is the last member declared, so the mutex, condition and queue that AckLoop uses
// already exist when it starts.
ChatOwner::ChatOwner() : ack_thread_([this] { AckLoop(); }) {}

ChatOwner::~ChatOwner() { StopAcknowledging(); }

// The filter is held as a plain pointer and used outside the lock, so it must live until
// StopAcknowledging has returned. The stop flag is never cleared, so an owner that was stopped
// cannot start again.
void ChatOwner::StartAcknowledging(util::ChatMsgFilter* filter, uint32_t uid, int read_flag) {
  std::lock_guard<std::mutex> lock(ack_mutex_);
  ack_filter_ = filter;
  ack_uid_ = uid;
  read_flag_ = read_flag;
}

// The flag is read when a notification leaves the queue, so one already being answered keeps the
// old value.
void ChatOwner::SetReadFlag(int read_flag) {
  std::lock_guard<std::mutex> lock(ack_mutex_);
  read_flag_ = read_flag;
}

void ChatOwner::StopAcknowledging() {
  {
    std::lock_guard<std::mutex> lock(ack_mutex_);
    ack_stop_ = true;
  }
  ack_cond_.notify_all();
  // Joining waits for an acknowledgement call in progress; on a second call the thread is no
  // longer joinable and this does nothing.
  if (ack_thread_.joinable()) ack_thread_.join();
}

std::vector<int> ChatOwner::AckResults() {
  std::lock_guard<std::mutex> lock(ack_mutex_);
  return ack_results_;
}

void ChatOwner::ProcessMessageDataNotificationCallback(uiadaptor::NotificationPtr notification) {
  {
    std::lock_guard<std::mutex> lock(ack_mutex_);
    // This has to be a copy, since the pointer is moved to the base class below.
    ack_queue_.push_back(notification);
  }
  ack_cond_.notify_all();
  FakeOwner::ProcessMessageDataNotificationCallback(std::move(notification));
}

// The business layer's notification thread, as far as acknowledging goes.
void ChatOwner::AckLoop() {
  std::unique_lock<std::mutex> lock(ack_mutex_);
  for (;;) {
    // Until a filter is set, notifications pile up in the queue. A stop wins over queued work, so
    // whatever is left then goes unanswered.
    ack_cond_.wait(lock, [this] { return ack_stop_ || (ack_filter_ && !ack_queue_.empty()); });
    if (ack_stop_) return;
    uiadaptor::NotificationPtr next = ack_queue_.front();
    ack_queue_.pop_front();
    util::ChatMsgFilter* filter = ack_filter_;
    const uint32_t uid = ack_uid_;
    const int flag = read_flag_;
    // The call below runs unlocked on the copies just taken, so a push arriving meanwhile can
    // still be queued.
    lock.unlock();
    int result = 1;
    bool answered = true;
    if (auto* message = dynamic_cast<uiadaptor::MessageDataNotification*>(next.get())) {
      result = util::MessageHanderMessageNotificationV1::AsyncSendMessage(
          filter, uid, static_cast<uint32_t>(message->source_id), message->msg_data.session_id,
          message->msg_data.msg_id, flag, static_cast<uint32_t>(message->seq));
    } else if (dynamic_cast<uiadaptor::MessageReadedReportNotification*>(next.get())) {
      result = util::MessageHanderReportReadedMsgNotificationV1::AsyncSendMessage(filter, uid,
                                                                                  static_cast<uint32_t>(next->seq));
    } else {
      // Other notifications are used up without an entry, so AckResults holds one result per
      // acknowledgement call.
      answered = false;
    }
    lock.lock();
    if (answered) ack_results_.push_back(result);
  }
}

bool ChatOwner::FindCompanyUser(int uid, int cid, uiadaptor::CompanyUserData* out) {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  // The key is uid first, then cid, as in AddUser; on a miss `out` is left untouched.
  auto it = users_.find({uid, cid});
  if (it == users_.end()) return false;
  *out = it->second;
  return true;
}

bool ChatOwner::FindDepartmentById(int department_id, uiadaptor::DepartmentData* out) {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  auto it = departments_.find(department_id);
  if (it == departments_.end()) return false;
  *out = it->second;
  return true;
}

bool ChatOwner::FindCompanyById(int cid, uiadaptor::CompanyData* out) {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  auto it = companies_.find(cid);
  if (it == companies_.end()) return false;
  *out = it->second;
  return true;
}

void ChatOwner::AddUser(const uiadaptor::CompanyUserData& user) {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  users_[{user.uid, user.cid}] = user;
}

void ChatOwner::AddDepartment(const uiadaptor::DepartmentData& department) {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  departments_[department.pid] = department;
}

void ChatOwner::AddCompany(const uiadaptor::CompanyData& company) {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  companies_[company.cid] = company;
}

Json::Value ControlOk(protocol_test::ChatServerProcess& server, const std::string& json) {
  Json::Value answer = server.Control(protocol_test::ParseJson(json));
  EXPECT_EQ(answer["event"].asString(), "ok") << json << " -> " << answer.toStyledString();
  return answer;
}

bool ChatClient::SignIn(protocol_test::ChatServerProcess& server, uint32_t uid, int read_flag,
                        bool acknowledge) {
  uid_ = uid;
  filter_ = std::make_unique<util::ChatMsgFilter>(&owner);
  filter_->SetTimeoutScale(kTimeoutScale);
  util::ChatMsgFilter* f = filter_.get();
  // Handlers are registered before connecting, so they are in place when the first frame arrives.
  util::RegisterMainConnectionHandlers(*f, &owner);
  if (!f->ConnectSync("127.0.0.1", server.ChatPort())) return false;
  owner.Attach(f, "127.0.0.1", server.ChatPort());

  // Sign-in as the business layer does it: the key, then the login.
  std::string key;
  std::string error;
  if (util::MessageHanderGetSessionKeyV1::SyncSendMessage(f, &key, &error) != 0 || key.empty()) return false;
  // The key must be set before the login request goes out.
  f->SetSessionKey(key.data(), key.size());
  // The scripted answer carries this uid and applies once, so each sign-in scripts its own.
  const std::string login_reply = R"({"op":"script","cmdid":7,"times":1,"reply":[{"cmdid":8,"type":"im.LoginRsp","body":{"ret_code":0,"ret_message":"","uid":)" +
                                  std::to_string(uid) + "}}]}";
  if (server.Control(protocol_test::ParseJson(login_reply))["event"].asString() != "ok") return false;
  uiadaptor::LoginRsp signed_in;
  if (util::MessageHanderLoginV1::SyncSendMessage(uiadaptor::ClientInfo(), &signed_in, "user" + std::to_string(uid),
                                                 "digest", f, false) != 0 ||
      signed_in.m_rcode != 0 || signed_in.uid != static_cast<int>(uid)) {
    return false;
  }
  owner.SetStatus(bussiness::CONNECTION_STATUS_ONLINE);
  if (acknowledge) owner.StartAcknowledging(f, uid, read_flag);
  return true;
}

// Can be called repeatedly, as the destructor calls it again: the filter is null by then and its
// Stop is skipped.
void ChatClient::Close() {
  owner.StopAcknowledging();
  owner.Detach();
  if (filter_) filter_->Stop();
  filter_.reset();
}

}  // namespace chat_test
