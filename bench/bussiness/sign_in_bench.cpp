// Sign-in on loopback against the chat-server fixture, from Login to the
// first keep-alive answer, median of 20 fresh clients; beside it the sum of
// the round trips the link itself waited for (server list, key, sign-in,
// keep-alive: the fixture's answer times with the loopback hops), so the
// client's own overhead shows as the difference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "bussiness/protocol_link.h"
#include "support/chat_server_process.h"
#include "cli_commands.h"
#include "store/database_util.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the decorators measured in one sign-in.
struct Measure {
  // Guards the fields below, which the link decorators write while the benchmark waits for them on
  // the condition variable.
  std::mutex mutex;
  std::condition_variable changed;
  double round_trips_ms = 0;
  bool first_keep_alive = false;
  // Holds a meaningful time once first_keep_alive is true, and is set under the same lock.
  Clock::time_point first_keep_alive_at;
};
// The decorators are created deep inside the adaptor, so they reach the current measurement
// through this pointer. It must be set before sign-in starts and stay valid until the adaptor has
// been released.
Measure* g_measure = nullptr;

// Returns milliseconds, the unit of round_trips_ms, whereas the iteration time is given to the
// library in seconds.
double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void AddRoundTrip(Clock::time_point start) {
  std::lock_guard<std::mutex> hold(g_measure->mutex);
  g_measure->round_trips_ms += Since(start);
}

// Forwards each call to the real link and times the three that make up a sign-in on this
// connection: key, login and first keep-alive. Connecting is passed on untimed, so its cost
// appears in the difference between the total and the round trips, as part of the client's own
// share.
class TimedMainLink : public bussiness::MainLink {
 public:
  explicit TimedMainLink(std::unique_ptr<bussiness::MainLink> inner) : inner_(std::move(inner)) {}
  bool ConnectSync(const std::string& h, const std::string& p) override { return inner_->ConnectSync(h, p); }
  bool ReConnectSync(const std::string& h, const std::string& p) override { return inner_->ReConnectSync(h, p); }
  bool IsConnected() override { return inner_->IsConnected(); }
  void SafeCloseSocket() override { inner_->SafeCloseSocket(); }
  void ClearSyncMsgContexts() override { inner_->ClearSyncMsgContexts(); }
  void Stop() override { inner_->Stop(); }
  // Wraps just the inner call, so that whatever the client does with the key afterwards is not
  // counted as a round trip.
  int GetSessionKey(std::string& key, std::string& text) override {
    const auto start = Clock::now();
    const int r = inner_->GetSessionKey(key, text);
    AddRoundTrip(start);
    return r;
  }
  void SetSessionKey(const std::string& key) override { inner_->SetSessionKey(key); }
  int Login(const uiadaptor::ClientInfo* c, uiadaptor::LoginRsp& r, const std::string& u,
            const std::string& p) override {
    const auto start = Clock::now();
    const int result = inner_->Login(c, r, u, p);
    AddRoundTrip(start);
    return result;
  }
  int KeepAlive(int uid, uiadaptor::KeepAliveRsp& reply) override {
    const auto start = Clock::now();
    const int r = inner_->KeepAlive(uid, reply);
    // The lock is held from the test to the notification, so exactly one call can count as the
    // first. Later keep-alives are forwarded without touching the measurement.
    std::lock_guard<std::mutex> hold(g_measure->mutex);
    if (!g_measure->first_keep_alive) {
      g_measure->round_trips_ms += Since(start);
      g_measure->first_keep_alive = true;
      // This moment ends the sign-in; the benchmark took the start just before Login.
      g_measure->first_keep_alive_at = Clock::now();
      g_measure->changed.notify_all();
    }
    return r;
  }
  // The session requests are not part of the sign-in: passed through untimed.
  int CreateSession(int uid, int type, const std::vector<int>& m, uiadaptor::SessionCreateRsp& r) override {
    return inner_->CreateSession(uid, type, m, r);
  }
  int GetSessionInfo(int uid, int id, uiadaptor::GetSessionInfoRsp& r) override {
    return inner_->GetSessionInfo(uid, id, r);
  }
  int GetLatestSessionList(int uid, int64_t t, uiadaptor::GetLatestSessionMsgRsp& r) override {
    return inner_->GetLatestSessionList(uid, t, r);
  }
  int GetSessionMsgList(int uid, int id, int first, int n, int type, uiadaptor::GetSessionMsgListRsp& r) override {
    return inner_->GetSessionMsgList(uid, id, first, n, type, r);
  }
  int ReportReadedMessage(int uid, int id, int msg, int start, uiadaptor::ReportReadedMsgRsp& r) override {
    return inner_->ReportReadedMessage(uid, id, msg, start, r);
  }
  int ChangeSessionMember(int uid, int id, int type, const std::vector<int>& m,
                          uiadaptor::SessionMemberChgRsp& r) override {
    return inner_->ChangeSessionMember(uid, id, type, m, r);
  }
  int ChangeSessionName(int uid, int id, const std::string& name, uiadaptor::SessionNameChgRsp& r) override {
    return inner_->ChangeSessionName(uid, id, name, r);
  }
  int ChangeSessionProperty(int uid, int id, uint8_t pinned, uiadaptor::MessageResponseBase& r) override {
    return inner_->ChangeSessionProperty(uid, id, pinned, r);
  }
  int UpdateUserInfo(int uid, int user_id, const bussiness::ProfileTexts& t, uiadaptor::UpdateUserInfoRsp& r) override {
    return inner_->UpdateUserInfo(uid, user_id, t, r);
  }
  int GetUserShortInfo(int uid, const std::vector<int>& uids, uiadaptor::GetUserShortInfoRsp& r) override {
    return inner_->GetUserShortInfo(uid, uids, r);
  }
  int GetAliyunOssToken(int uid, int type, int id, uiadaptor::GetAliyunOssTokenRsp& r) override {
    return inner_->GetAliyunOssToken(uid, type, id, r);
  }
  int SendMessage(int uid, int session_type, int msg_type, int touid, int session_id, const std::string& body,
                  uiadaptor::MsgDataRsp& r) override {
    return inner_->SendMessage(uid, session_type, msg_type, touid, session_id, body, r);
  }
  int AcknowledgeMessage(int uid, int touid, int session_id, int msg_id, int is_readed, int seq) override {
    return inner_->AcknowledgeMessage(uid, touid, session_id, msg_id, is_readed, seq);
  }
  int AcknowledgeReadReport(int uid, int seq) override { return inner_->AcknowledgeReadReport(uid, seq); }
  int GetOrganization(int uid, const std::vector<int>& cids, int64_t time, uiadaptor::GetOrganizationRsp& r) override {
    return inner_->GetOrganization(uid, cids, time, r);
  }
  int GetUserStatus(int uid, const std::vector<int>& cids, const std::vector<int>& uids, int64_t stamp,
                    uiadaptor::GetUserStatusRsp& r) override {
    return inner_->GetUserStatus(uid, cids, uids, stamp, r);
  }
  int ReportUserStatus(int uid, int status, uiadaptor::ChgClientStatusRsp& r) override {
    return inner_->ReportUserStatus(uid, status, r);
  }
  int GetVerifyCode(const std::string& mobile, bool check, uiadaptor::MessageResponseBase& r) override {
    return inner_->GetVerifyCode(mobile, check, r);
  }
  int CheckVerifyCode(const std::string& mobile, const std::string& code, int kind,
                      uiadaptor::VerifyCodeRsp& r) override {
    return inner_->CheckVerifyCode(mobile, code, kind, r);
  }

 private:
  std::unique_ptr<bussiness::MainLink> inner_;
};

// The server list is fetched through a different link type, so it needs a decorator of its own. It
// adds to the same sum as the main link.
class TimedShortLinks : public bussiness::ShortLinks {
 public:
  explicit TimedShortLinks(std::unique_ptr<bussiness::ShortLinks> inner) : inner_(std::move(inner)) {}
  int GetServerList(const std::string& h, const std::string& p, uiadaptor::GetServerListRsp& r) override {
    const auto start = Clock::now();
    const int result = inner_->GetServerList(h, p, r);
    AddRoundTrip(start);
    return result;
  }

 private:
  std::unique_ptr<bussiness::ShortLinks> inner_;
};

bussiness::LinkFactory TimedLinks() {
  // Both functions below capture the real factory by value, because they are called after this
  // function has returned and its local variables are gone.
  bussiness::LinkFactory real = bussiness::ProtocolLinkFactory();
  bussiness::LinkFactory timed;
  // The owner and timings go to the real links unchanged, so a timed client is configured as an
  // ordinary one is; only the wrapper is added around each link.
  timed.main = [real](bussiness::ChatMessageRoutines* owner, const bussiness::ConnectionTimings& t) {
    return std::unique_ptr<bussiness::MainLink>(new TimedMainLink(real.main(owner, t)));
  };
  timed.short_links = [real](const bussiness::ConnectionTimings& t) {
    return std::unique_ptr<bussiness::ShortLinks>(new TimedShortLinks(real.short_links(t)));
  };
  return timed;
}

void Ignore(uiadaptor::NotificationPtr) {}

void BM_SignInToFirstKeepAlive(benchmark::State& state) {
  // With one iteration per repetition, the library calls this function anew for each of the 20
  // repetitions. Each sign-in therefore meets a newly started fixture as well as a new client
  // folder.
  protocol_test::ChatServerProcess server;
  if (!server.Start()) {
    state.SkipWithError("the chat-server fixture did not start");
    return;
  }
  server.Control(R"({"op":"log","frames":false})");
  server.Control(R"({"op":"signin.data"})");
  // The same digest goes into the fixture's account and into Login below; the two have to match
  // for the sign-in to succeed.
  const std::string digest = cli::MakePasswordDigest(cli::kDefaultPasswordSalt, "bench");
  server.Control(("{\"op\":\"accounts\",\"accounts\":{\"13800000009\":{\"digest\":\"" + digest +
                  "\",\"uid\":1009,\"name\":\"Bench\",\"companies\":[{\"cid\":7,\"short_name\":\"B\",\"is_admin\":0}]}}}")
                     .c_str());
  // Has to be set before the client signs in, since the measurement runs until the first
  // keep-alive has returned.
  server.Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
  // The process id keeps two runs on one machine from using the same folder.
  const std::string base = std::filesystem::temp_directory_path() / ("orv_bench_signin_" + std::to_string(getpid()));
  int round = 0;
  double fixture_total = 0;
  for (auto _ : state) {
    const std::string home = base + "/" + std::to_string(round++);
    std::filesystem::create_directories(home);
    {
      // Stores the fixture's address in the settings of the new home. The inner block ends this
      // store before the adaptor is created on the same folder.
      util::DatabaseUtil store;
      store.SetBaseFolder(home);
      if (store.OpenCommonDatabase()) {
        (void)store.InsertConfiguration("IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1");
        (void)store.InsertConfiguration("IP_DISTRIBUTOR_SERVICEPORT", std::to_string(server.Port("serverlist")));
        (void)store.InsertConfiguration("ENABLE_WINDOWS_CRASH_EVENT", "0");
      }
    }
    // A new Measure for each sign-in starts with a zero sum and a clear flag. It lives in this
    // iteration alone, which is why the adaptor has to be gone before the iteration ends.
    Measure measure;
    g_measure = &measure;
    auto adaptor = std::make_unique<uiadaptor::UIAdaptor>(home, home, TimedLinks());
    std::vector<uiadaptor::LogonUserData> users;
    adaptor->Init(uiadaptor::ClientInfo(), users);
    adaptor->SetNotificationtMessage(&Ignore);
    uiadaptor::LoginRsp reply;
    // Taken after Init, so creating the client and opening its folder are not part of the time.
    const auto start = Clock::now();
    const int result = adaptor->Login(reply, "13800000009", digest);
    {
      std::unique_lock<std::mutex> lock(measure.mutex);
      // Login may return before the keep-alive has finished. The predicate covers a keep-alive
      // that came before the wait began, as well as wake-ups without cause, and after 10 s the
      // flag is still false and the check below reports an error.
      measure.changed.wait_for(lock, std::chrono::seconds(10), [&] { return measure.first_keep_alive; });
    }
    if (result != 0 || reply.m_rcode != 0 || !measure.first_keep_alive) {
      state.SkipWithError("sign-in failed");
      // The client is stopped before the loop is left, because leaving destroys the Measure that
      // its links write to.
      adaptor->Release();
      break;
    }
    // Uses the time noted inside the decorator rather than the time now, so the delay in waking
    // this thread is not counted.
    state.SetIterationTime(std::chrono::duration<double>(measure.first_keep_alive_at - start).count());
    // The gap between the two figures is the client's share: round trips of 2, 1, 4 and 1 ms sum
    // to 8, so a sign-in of 11 ms leaves 3 ms outside them.
    fixture_total += measure.round_trips_ms;
    // The order matters: release and destroy the client, then clear the pointer. Clearing it first
    // could leave a link call with a null pointer to write through.
    adaptor->Release();
    adaptor.reset();
    g_measure = nullptr;
  }
  // An average per sign-in. The lower bound of 1 avoids a division by zero if no iteration ran.
  state.counters["link_round_trips_ms"] = benchmark::Counter(fixture_total / std::max(round, 1));
  std::error_code ec;
  // Removes the homes of this repetition, so the next one, which uses the same base path and
  // starts again at 0, finds no old database.
  std::filesystem::remove_all(base, ec);
  server.Stop();
}
// Twenty repetitions of one iteration give 20 separate samples, from which a median can be taken;
// 20 iterations in one run would be reported as a single average.
BENCHMARK(BM_SignInToFirstKeepAlive)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);  // mean, median and spread of the 20

}  // namespace

BENCHMARK_MAIN();
