// A main link whose answers the test scripts, for the status machine and the
// thread schedules while the protocol link is not part of the tree. It
// consults its owner's connection gate for signed-in requests as the protocol
// link does, records every call with its time, and blocks a keep-alive when
// asked to until the link is closed or its waiters are cleared.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bussiness/main_link.h"
#include "records/notifications.h"
#include "records/responses.h"

namespace testing_support {

struct LinkCall {
  std::string what;  // "connect", "reconnect", "key", "login", "relogin", "keepalive",
                     // "organization" (the update time), "status", "report", "verify-send", "verify-check"
  std::string detail;
  int64_t at_ms = 0;
};

struct LinkScript {
  std::mutex mutex;
  std::condition_variable changed;
  // Connections: refused while refuse_connects > 0 (counted down) or while down.
  int refuse_connects = 0;
  bool down = false;
  bool connected = false;
  // A connection attempt, once recorded, waits while this is set (at most
  // 10 s, or until the requests are cancelled).
  bool hold_connects = false;
  // Sign-in answers.
  int login_rcode = 0;
  int relogin_rcode = 0;
  int uid = 1001;
  std::vector<uiadaptor::LogonCompanyData> companies{{7, 0, "Demo", "http://oa.example/7"}};
  // Keep-alive: the interval answered, fail (no answer) or block until cancelled.
  int interval = 30;
  int fail_keep_alives = 0;  // counted down
  bool block_keep_alive = false;
  // A keep-alive that takes this long whatever happens (cancels included).
  int stubborn_keep_alive_ms = 0;
  // The server stops answering on the current link only (cleared by a reconnect).
  bool silent = false;
  uint64_t cancel_generation = 0;
  // Organisation (9): the answer's transport code, and the organisations and
  // newest time of a reply.
  int organization_result = 0;
  std::vector<uiadaptor::CompanyOrganization> organizations;
  int64_t organization_time = 0;
  // An organisation request waits while this is set (or until cancelled).
  bool hold_organization = false;
  // Presence (30, 32) and verification codes (60, 5): transport codes.
  int status_result = 0;
  int verify_result = 0;
  std::vector<LinkCall> calls;
  std::string last_login_password;
  // The connected socket's local addresses (the direct file service's list).
  std::vector<uiadaptor::HostAddressData> local_addresses;

  // Answers of the session and message requests, called without the script's
  // lock after the gate; a request without an answer gets -997. Each request
  // is recorded as its command ("1001", "1007", "1103", "1105", "1107", "19",
  // "1200") with its arguments as detail.
  std::function<int(int session_type, const std::vector<int>& members, uiadaptor::SessionCreateRsp&)>
      create_session;
  std::function<int(int session_id, uiadaptor::GetSessionInfoRsp&)> session_info;
  std::function<int(int64_t timestamp, uiadaptor::GetLatestSessionMsgRsp&)> latest_sessions;
  std::function<int(int session_id, int first_msg_id, int count, uiadaptor::GetSessionMsgListRsp&)> message_page;
  std::function<int(int session_id, int msg_id, uiadaptor::ReportReadedMsgRsp&)> report_read;
  std::function<int(const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp&)> short_users;
  // "1003", "1005", "1009".
  std::function<int(int session_id, int change_type, const std::vector<int>& members,
                    uiadaptor::SessionMemberChgRsp&)>
      member_change;
  std::function<int(int session_id, const std::string& name, uiadaptor::SessionNameChgRsp&)> name_change;
  std::function<int(int session_id, uint8_t pinned, uiadaptor::MessageResponseBase&)> property_change;
  std::function<int(int store_type, int store_id, uiadaptor::GetAliyunOssTokenRsp&)> oss_token;
  // "1101" (detail "session type:msg type:touid:session id:body"); the
  // acknowledgements are recorded as "1102" ("touid:session:msg:read:seq")
  // and "1108" ("seq").
  std::function<int(int session_id, const std::string& body, uiadaptor::MsgDataRsp&)> send_message;
  // "17", recorded as "FRAME_UID:USER_ID:" and the given fields as "field=value," (the password as "password,").
  std::function<int(int user_id, const bussiness::ProfileTexts&, uiadaptor::UpdateUserInfoRsp&)> profile_update;
  // The details of the recorded calls of one command, in order.
  std::vector<std::string> Details(const std::string& what);

  std::vector<LinkCall> Calls();
  int Count(const std::string& what);
  // Waits until Count(what) >= n; false after timeout_ms.
  bool WaitCount(const std::string& what, int n, int64_t timeout_ms);
};

bussiness::LinkFactory ScriptedLinks(std::shared_ptr<LinkScript> script);

// Milliseconds since the test binary started, monotonic.
int64_t SteadyMillis();
// A timed figure of an assertion: doubled when ORV_SANITIZED=1.
int64_t Scaled(int64_t ms);

// Records every notification handed to the callback (a plain function).
class NotificationLog {
 public:
  static void Callback(uiadaptor::NotificationPtr notification);
  static void Clear();
  static std::vector<uiadaptor::NotificationPtr> All();
  // The connection statuses reported, in order.
  static std::vector<int> Statuses();
  static int CountType(int type);
  // Waits until a notification satisfies pred-by-count: CountType(type) >= n.
  static bool WaitType(int type, int n, int64_t timeout_ms);
  static bool WaitStatuses(const std::vector<int>& expected, int64_t timeout_ms);
};

// A fresh folder under TMPDIR, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testing_support
