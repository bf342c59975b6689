/*
 * Plays the server's side of the client's main connection and gathers what the client reports
 * back, so tests can run without a network. ScriptedLinks gives the client a factory whose links
 * share one LinkScript with the test: a call is recorded there, then answered from the script's
 * fields or functions. The script's mutex guards that exchange, and its condition variable wakes
 * both tests waiting for a call and calls the script holds back. Notifications take a separate
 * path into a process-wide log with its own lock, where tests read them or wait for them.
 */
#include "scripted_link.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bussiness/background_thread_util.h"
#include "bussiness/chat_message_routines.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;
// Zero point for SteadyMillis, which stamps the recorded calls; the steady clock keeps their
// differences valid when the system time is changed.
const Clock::time_point g_start = Clock::now();

// The owner is a plain pointer that the gate checks dereference, so it must outlive the link. The
// script is held by shared pointer and stays valid for as long as the link does.
class ScriptedMainLink : public bussiness::MainLink {
 public:
  ScriptedMainLink(bussiness::ChatMessageRoutines* owner, std::shared_ptr<LinkScript> script)
      : owner_(owner), s_(std::move(script)) {}

  bool ConnectSync(const std::string& host, const std::string& port) override { return Open("connect", host, port); }
  bool ReConnectSync(const std::string& host, const std::string& port) override {
    return Open("reconnect", host, port);
  }
  bool IsConnected() override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    return s_->connected;
  }
  void SafeCloseSocket() override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    s_->connected = false;
    s_->changed.notify_all();
  }
  void ClearSyncMsgContexts() override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    // A counter rather than a flag: a held call remembers the value it saw and leaves once it
    // differs, so nothing needs resetting and a later call is not cancelled by an old request.
    ++s_->cancel_generation;
    s_->changed.notify_all();
  }
  // Both steps lock the script's mutex themselves, so Stop must not hold it. Closing comes first,
  // so a call released by the cancel finds the link already down.
  void Stop() override {
    SafeCloseSocket();
    ClearSyncMsgContexts();
  }
  int GetSessionKey(std::string& key, std::string&) override {
    Record("key", "");
    if (!IsConnected()) return -997;
    // The explicit length keeps the zero byte in the middle: 10 + 1 + 6 = 17 bytes. Built from the
    // literal alone, the string would end after ten.
    key = std::string("0123456789\0abcdef", 17);
    return 0;
  }
  void SetSessionKey(const std::string&) override {}
  // Runs without the sign-in gate, since it is what signs the user in. A null client marks a
  // relogin, which has its own record name and result code. Returning 0 means only that a reply
  // came; a refusal is in the reply's m_rcode.
  int Login(const uiadaptor::ClientInfo* client, uiadaptor::LoginRsp& reply, const std::string& user,
            const std::string& password) override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    // Recorded before the connection check, so an attempt on a closed link still counts.
    s_->calls.push_back({client ? "login" : "relogin", user, SteadyMillis()});
    s_->changed.notify_all();
    if (!s_->connected) return -997;
    s_->last_login_password = password;
    reply.m_rcode = client ? s_->login_rcode : s_->relogin_rcode;
    // Code -1004 brings the same account data as 0; any other code carries only the refusal text.
    if (reply.m_rcode == 0 || reply.m_rcode == -1004) {
      reply.uid = s_->uid;
      reply.name = "Demo User";
      reply.company_list = s_->companies;
      reply.oss_session_bucket = "demo-session";
      reply.oss_file_bucket = "demo-file";
    } else {
      reply.m_rmsg = "refused";
    }
    return 0;
  }
  // The script's modes are tried in a fixed order: silent, stubborn, blocked, counted failures,
  // then success. When several are set, the earliest wins. A call stopped by the gate is not
  // recorded.
  int KeepAlive(int uid, uiadaptor::KeepAliveRsp& reply) override {
    // The protocol's gate for a signed-in request.
    const int gate = owner_->CheckLoginConnection();
    if (gate != 0) return gate == 3 ? -1000 : gate == 2 ? -992 : -999;
    std::unique_lock<std::mutex> lock(s_->mutex);
    s_->calls.push_back({"keepalive", std::to_string(uid), SteadyMillis()});
    s_->changed.notify_all();
    if (s_->silent) {
      // What the protocol does on a time-out while the link looks up.
      lock.unlock();
      if (owner_->m_ptr_background_thread_util) {
        owner_->m_ptr_background_thread_util->OnConnectionClosed();
        owner_->m_ptr_background_thread_util->WakeUpAutoReConnect();
      }
      return -991;
    }
    if (s_->stubborn_keep_alive_ms > 0) {
      // The delay is copied while locked and slept through unlocked, so other calls go on
      // meanwhile. A cancel does not shorten this sleep, unlike the blocked mode below.
      const int ms = s_->stubborn_keep_alive_ms;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return -997;
    }
    if (s_->block_keep_alive) {
      const uint64_t seen = s_->cancel_generation;
      // There is no time limit here: only a cancel made after the value was read ends the wait, so
      // a test using this mode must stop or cancel the link.
      s_->changed.wait(lock, [&] { return s_->cancel_generation != seen; });
      return -997;
    }
    if (s_->fail_keep_alives > 0) {
      // Counts down per call: set to 2, two keep-alives return -991 and the third succeeds.
      --s_->fail_keep_alives;
      return -991;
    }
    reply.m_rcode = 0;
    reply.interval = s_->interval;
    return 0;
  }
  int CreateSession(int, int session_type, const std::vector<int>& members,
                    uiadaptor::SessionCreateRsp& reply) override {
    // The detail text is what tests compare. Session type 2 with members 5 and 7 is recorded as
    // "2:5,7".
    return Ask("1001", std::to_string(session_type) + ":" + Ids(members), &LinkScript::create_session, reply,
               session_type, members);
  }
  int GetSessionInfo(int, int session_id, uiadaptor::GetSessionInfoRsp& reply) override {
    return Ask("1007", std::to_string(session_id), &LinkScript::session_info, reply, session_id);
  }
  int GetLatestSessionList(int, int64_t timestamp, uiadaptor::GetLatestSessionMsgRsp& reply) override {
    return Ask("1103", std::to_string(timestamp), &LinkScript::latest_sessions, reply, timestamp);
  }
  int GetSessionMsgList(int, int session_id, int first_msg_id, int count, int session_type,
                        uiadaptor::GetSessionMsgListRsp& reply) override {
    return Ask("1105",
               std::to_string(session_id) + ":" + std::to_string(first_msg_id) + ":" + std::to_string(count) + ":" +
                   std::to_string(session_type),
               &LinkScript::message_page, reply, session_id, first_msg_id, count);
  }
  int ReportReadedMessage(int, int session_id, int msg_id, int start_msg_id,
                          uiadaptor::ReportReadedMsgRsp& reply) override {
    return Ask("1107", std::to_string(session_id) + ":" + std::to_string(msg_id) + ":" + std::to_string(start_msg_id),
               &LinkScript::report_read, reply, session_id, msg_id);
  }
  int ChangeSessionMember(int, int session_id, int change_type, const std::vector<int>& members,
                          uiadaptor::SessionMemberChgRsp& reply) override {
    return Ask("1003", std::to_string(session_id) + ":" + std::to_string(change_type) + ":" + Ids(members),
               &LinkScript::member_change, reply, session_id, change_type, members);
  }
  int ChangeSessionName(int, int session_id, const std::string& name, uiadaptor::SessionNameChgRsp& reply) override {
    return Ask("1005", std::to_string(session_id) + ":" + name, &LinkScript::name_change, reply, session_id, name);
  }
  int ChangeSessionProperty(int, int session_id, uint8_t pinned, uiadaptor::MessageResponseBase& reply) override {
    return Ask("1009", std::to_string(session_id) + ":" + std::to_string(pinned), &LinkScript::property_change,
               reply, session_id, pinned);
  }
  int UpdateUserInfo(int uid, int user_id, const bussiness::ProfileTexts& t,
                     uiadaptor::UpdateUserInfoRsp& reply) override {
    std::string detail = std::to_string(uid) + ":" + std::to_string(user_id) + ":";
    const std::pair<const char*, const std::string*> fields[] = {
        {"img_url", t.head_image}, {"name", t.name},         {"mobile", t.mobile},
        {"email", t.email},        {"sig", t.personal_sig},  {"position", t.position},
        {"phone", t.phone},        {"ext_phone", t.ext_phone}};
    // Null fields are left out, while an empty text still shows as "name=,". With uid 7, user 7
    // and only the name Ann set, the detail reads "7:7:name=Ann,". A password is noted without its
    // value.
    for (const auto& [name, value] : fields)
      if (value) detail += std::string(name) + "=" + *value + ",";
    if (t.password) detail += "password,";
    return Ask("17", detail, &LinkScript::profile_update, reply, user_id, t);
  }
  int GetUserShortInfo(int, const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& reply) override {
    return Ask("19", Ids(uids), &LinkScript::short_users, reply, uids);
  }
  int GetAliyunOssToken(int, int store_type, int store_id, uiadaptor::GetAliyunOssTokenRsp& reply) override {
    return Ask("1200", std::to_string(store_type) + ":" + std::to_string(store_id), &LinkScript::oss_token, reply,
               store_type, store_id);
  }
  int SendMessage(int, int session_type, int msg_type, int touid, int session_id, const std::string& body,
                  uiadaptor::MsgDataRsp& reply) override {
    return Ask("1101",
               std::to_string(session_type) + ":" + std::to_string(msg_type) + ":" + std::to_string(touid) + ":" +
                   std::to_string(session_id) + ":" + body,
               &LinkScript::send_message, reply, session_id, body);
  }
  int AcknowledgeMessage(int, int touid, int session_id, int msg_id, int is_readed, int seq) override {
    // Acknowledgements are recorded without the gate and even on a closed link; only the result
    // tells whether the link was up.
    Record("1102", std::to_string(touid) + ":" + std::to_string(session_id) + ":" + std::to_string(msg_id) + ":" +
                       std::to_string(is_readed) + ":" + std::to_string(seq));
    return IsConnected() ? 0 : -997;
  }
  int AcknowledgeReadReport(int, int seq) override {
    Record("1108", std::to_string(seq));
    return IsConnected() ? 0 : -997;
  }
  int GetOrganization(int, const std::vector<int>&, int64_t update_time,
                      uiadaptor::GetOrganizationRsp& reply) override {
    // Unlike Ask, which records before it looks at the connection, this returns on a closed link
    // before recording, so such a request is missing from the calls.
    const int gate = Gate();
    if (gate != 0) return gate;
    Record("organization", std::to_string(update_time));
    std::unique_lock<std::mutex> hold(s_->mutex);
    const uint64_t seen = s_->cancel_generation;
    // A cancel only ends the hold; the scripted result is still returned afterwards. A test that
    // clears hold_organization must also notify the condition variable, or the wait may sleep on.
    s_->changed.wait(hold, [&] { return !s_->hold_organization || s_->cancel_generation != seen; });
    if (s_->organization_result != 0) return s_->organization_result;
    reply.m_rcode = 0;
    reply.m_login_company_user_info_list = s_->organizations;
    reply.max_update_time = s_->organization_time;
    return 0;
  }
  int GetUserStatus(int, const std::vector<int>&, const std::vector<int>& uids, int64_t,
                    uiadaptor::GetUserStatusRsp& reply) override {
    const int gate = Gate();
    if (gate != 0) return gate;
    Record("status", std::to_string(uids.size()));
    std::lock_guard<std::mutex> hold(s_->mutex);
    if (s_->status_result != 0) return s_->status_result;
    // Adds one entry per requested uid, in the order asked.
    for (int uid : uids) reply.user_status_list.push_back({uid, 0, 1, 0});
    return 0;
  }
  int ReportUserStatus(int, int status, uiadaptor::ChgClientStatusRsp&) override {
    const int gate = Gate();
    if (gate != 0) return gate;
    Record("report", std::to_string(status));
    std::lock_guard<std::mutex> hold(s_->mutex);
    // Shares status_result with GetUserStatus, so one setting makes both requests fail.
    return s_->status_result;
  }
  int GetVerifyCode(const std::string& mobile, bool check_mobile, uiadaptor::MessageResponseBase&) override {
    Record("verify-send", mobile + (check_mobile ? " check" : ""));
    std::lock_guard<std::mutex> hold(s_->mutex);
    if (!s_->connected) return -997;
    return s_->verify_result;
  }
  bool GetLocalHostIpList(std::vector<uiadaptor::HostAddressData>& list) override {
    std::lock_guard<std::mutex> hold(s_->mutex);
    // A closed link and an empty address list both give false and leave the caller's list
    // untouched; otherwise the addresses are appended to what it holds.
    if (!s_->connected || s_->local_addresses.empty()) return false;
    list.insert(list.end(), s_->local_addresses.begin(), s_->local_addresses.end());
    return true;
  }
  int CheckVerifyCode(const std::string& mobile, const std::string& code, int kind,
                      uiadaptor::VerifyCodeRsp& reply) override {
    Record("verify-check", mobile + " " + code + " " + std::to_string(kind));
    std::lock_guard<std::mutex> hold(s_->mutex);
    if (!s_->connected) return -997;
    if (s_->verify_result == 0) reply.uid = s_->uid;
    return s_->verify_result;
  }

 private:
  // The attempt is recorded before any hold, so a test can wait for it and then release it. The
  // hold ends after ten seconds at the latest, and neither that nor a cancel fails the attempt:
  // the outcome still comes from down and refuse_connects.
  bool Open(const char* what, const std::string& host, const std::string& port) {
    std::unique_lock<std::mutex> hold(s_->mutex);
    s_->calls.push_back({what, host + ":" + port, SteadyMillis()});
    s_->changed.notify_all();
    const uint64_t generation = s_->cancel_generation;
    s_->changed.wait_for(hold, std::chrono::seconds(10),
                         [&] { return !s_->hold_connects || s_->cancel_generation != generation; });
    if (s_->down || s_->refuse_connects > 0) {
      // The counter also drops while down is set, so refusals meant for later can be used up
      // during an outage.
      if (s_->refuse_connects > 0) --s_->refuse_connects;
      s_->connected = false;
      return false;
    }
    s_->connected = true;
    // A new connection ends the silent mode, so keep-alives are answered again after a reconnect.
    s_->silent = false;
    return true;
  }
  static std::string Ids(const std::vector<int>& ids) {
    std::string text;
    for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
  }
  // Gate, record, then the script's answer (copied out under the lock, called without it).
  template <typename Answer, typename Reply, typename... Args>
  int Ask(const char* what, const std::string& detail, Answer LinkScript::*answer, Reply& reply, Args&&... args) {
    const int gate = owner_->CheckLoginConnection();
    if (gate != 0) return gate == 3 ? -1000 : gate == 2 ? -992 : -999;
    Answer call;
    {
      std::lock_guard<std::mutex> hold(s_->mutex);
      s_->calls.push_back({what, detail, SteadyMillis()});
      s_->changed.notify_all();
      if (!s_->connected) return -997;
      // Copying first lets the answer use script methods such as Count, which lock the same mutex,
      // and lets a test replace the function while a call runs.
      call = (*s_).*answer;
    }
    // An answer the test did not set gives the same -997 as a closed link.
    if (!call) return -997;
    // The reply goes last, so a script function takes the request's values in the order listed by
    // the caller, then the reply to fill.
    return call(std::forward<Args>(args)..., reply);
  }
  // The protocol's gate of a signed-in request, as its transport code.
  int Gate() {
    const int gate = owner_->CheckLoginConnection();
    if (gate == 0) return IsConnected() ? 0 : -997;
    return gate == 3 ? -1000 : gate == 2 ? -992 : -999;
  }
  // Takes the mutex itself, so callers must not hold it; methods that need the lock afterwards
  // take it again.
  void Record(const char* what, const std::string& detail) {
    std::lock_guard<std::mutex> hold(s_->mutex);
    s_->calls.push_back({what, detail, SteadyMillis()});
    s_->changed.notify_all();
  }

  bussiness::ChatMessageRoutines* owner_;
  std::shared_ptr<LinkScript> s_;
};

class NoShortLinks : public bussiness::ShortLinks {
 public:
  int GetServerList(const std::string&, const std::string&, uiadaptor::GetServerListRsp&) override { return -999; }
};

std::mutex g_log_mutex;
std::condition_variable g_log_changed;
std::vector<uiadaptor::NotificationPtr> g_log;

}  // namespace

std::vector<LinkCall> LinkScript::Calls() {
  std::lock_guard<std::mutex> hold(mutex);
  return calls;
}

std::vector<std::string> LinkScript::Details(const std::string& what) {
  std::lock_guard<std::mutex> hold(mutex);
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c.what == what) out.push_back(c.detail);
  }
  return out;
}

int LinkScript::Count(const std::string& what) {
  std::lock_guard<std::mutex> hold(mutex);
  int n = 0;
  for (const auto& c : calls) n += c.what == what;
  return n;
}

// Counts from the script's first call, not from the start of the wait, so earlier calls satisfy it
// at once. The loop is repeated here because Count would lock the mutex already held.
bool LinkScript::WaitCount(const std::string& what, int n, int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    int count = 0;
    for (const auto& c : calls) count += c.what == what;
    return count >= n;
  });
}

bussiness::LinkFactory ScriptedLinks(std::shared_ptr<LinkScript> script) {
  bussiness::LinkFactory f;
  // The captured pointer gives every link from this factory the same script, so calls and
  // connection state carry over when a link is replaced.
  f.main = [script](bussiness::ChatMessageRoutines* owner,
                    const bussiness::ConnectionTimings&) -> std::unique_ptr<bussiness::MainLink> {
    return std::make_unique<ScriptedMainLink>(owner, script);
  };
  f.short_links = [](const bussiness::ConnectionTimings&) -> std::unique_ptr<bussiness::ShortLinks> {
    return std::make_unique<NoShortLinks>();
  };
  return f;
}

int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
}

// Doubles a time only when the variable is exactly "1": 500 becomes 1000, while unset or "true"
// leaves 500.
int64_t Scaled(int64_t ms) {
  const char* s = std::getenv("ORV_SANITIZED");
  return s && std::strcmp(s, "1") == 0 ? ms * 2 : ms;
}

void NotificationLog::Callback(uiadaptor::NotificationPtr notification) {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log.push_back(std::move(notification));
  g_log_changed.notify_all();
}

void NotificationLog::Clear() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  g_log.clear();
}

std::vector<uiadaptor::NotificationPtr> NotificationLog::All() {
  // Hands out a copy of the list, so callers can walk it unlocked while new notifications arrive.
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return g_log;
}

std::vector<int> NotificationLog::Statuses() {
  std::vector<int> out;
  for (const auto& n : All())
    if (n->GetType() == uiadaptor::CHATMESSAGETYPE_CONNECTION_STATE_CHANGE)
      out.push_back(static_cast<uiadaptor::ConnectionStatusChangeNotification&>(*n).connection_status);
  return out;
}

int NotificationLog::CountType(int type) {
  int n = 0;
  for (const auto& item : All()) n += static_cast<int>(item->GetType()) == type;
  return n;
}

bool NotificationLog::WaitType(int type, int n, int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(g_log_mutex);
  return g_log_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    int count = 0;
    for (const auto& item : g_log) count += static_cast<int>(item->GetType()) == type;
    return count >= n;
  });
}

// Compares the whole status history since the last Clear, so an extra or reordered status is no
// match.
bool NotificationLog::WaitStatuses(const std::vector<int>& expected, int64_t timeout_ms) {
  const int64_t until = SteadyMillis() + timeout_ms;
  while (SteadyMillis() < until) {
    // Statuses locks the log itself, so it must run before the lock below. A notification landing
    // between the two is missed by the wait, and the 20 ms limit makes the loop look again.
    if (Statuses() == expected) return true;
    std::unique_lock<std::mutex> lock(g_log_mutex);
    g_log_changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  // A last look catches a match that arrived during the final wait.
  return Statuses() == expected;
}

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_client_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, zero-terminated
  // buffer. If it fails, path_ stays empty.
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error-code form keeps a failed removal from throwing out of the destructor; an empty path
  // means no folder was made.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_support
