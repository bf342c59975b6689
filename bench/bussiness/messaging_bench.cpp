// Sending and receiving messages in process (the adaptor over the scripted
// link of the client tests, so that the business threads and the store are
// measured, not a network), each beside the store alone in the same run:
// - 1,000 text pushes into 50 inactive sessions, to the last acknowledgement
//   and row, against one UpdateMessageCache and one UpdateSessionCache per
//   message (target: at most 2x); afterwards every session is checked for
//   lost or doubled rows;
// - 200 texts by SendMessageToUid to the last final report, against 200
//   sequential 1101 requests on the same link, each with the writes of a send
//   (two UpdateMessageCache, one UpdateSessionCache) (target: at most 1.5x);
// - one SendMessageToUid (its synchronous half; the post thread is held)
//   against one UpdateMessageCache of its row (target: at most 2x).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "client_harness.h"
#include "store/database_util.h"

namespace {

using testing_support::ClientHarness;
using testing_support::NotificationLog;

constexpr int kUid = 1001;
constexpr int kPeer = 2002;
constexpr int kTwoMan = 500;
// 1,000 pushes over 50 sessions make 20 per session and round.
constexpr int kSessions = 50;
// Pushed sessions are 100 to 149, clear of the two-man session 500 and of 501 and 502, which the
// baseline uses for its own rows.
constexpr int kFirstSession = 100;
constexpr int kPushes = 1000;
constexpr int kSends = 200;

std::unique_ptr<ClientHarness> g_client;
std::shared_ptr<util::DatabaseUtil> g_base;  // the baseline's store, in its own folder
// Ids start at 1 and go up without gaps through Prepare and the rounds, so the newest id is also
// the number of rows a session must hold. CheckPushedRows relies on this.
int g_last[kSessions] = {};                  // newest pushed id per session
// Shared by the baselines as message id or unsent sequence, so no round writes over a row of
// another.
int g_base_id = 0;
int g_next_server_id = 1;
// Guards g_next_server_id and the wait for g_hold_sends in the scripted send.
std::mutex g_send_mutex;
std::atomic<bool> g_hold_sends{false};
std::condition_variable g_send_released;

uiadaptor::MessageContentPtr Text(const std::string& text) {
  auto item = std::make_shared<uiadaptor::MessageContentBase>();
  item->text = text;
  return item;
}

uiadaptor::NotificationPtr Push(int session_id, int msg_id) {
  auto n = std::make_shared<uiadaptor::MessageDataNotification>();
  n->source_id = kPeer;
  n->seq = msg_id;
  uiadaptor::MsgData& m = n->msg_data;
  m.session_id = session_id;
  m.session_type = 2;
  m.msg_type = 1;
  m.msg_id = msg_id;
  m.msg_from_uid = kPeer;
  m.msg_update_time = 1766800000000LL + msg_id;
  // Names the push before it, so the client finds no gap in the session. Message 1 names 0.
  m.previous_msg_id_of_this_session_in_server = msg_id - 1;
  m.contents = {Text("a pushed text message of moderate length, number " + std::to_string(msg_id))};
  return n;
}

// A received message has an id and sequence 0; one not yet sent has id 0 and its own sequence. The
// pre_ fields start as the same key, so the first write of a row names itself.
uiadaptor::MsgData BaselineMessage(int session_id, int id, int seq) {
  uiadaptor::MsgData m;
  m.session_id = session_id;
  m.session_type = 2;
  m.msg_type = 1;
  m.msg_id = m.pre_msg_id = id;
  m.msg_unsent_seq = m.pre_msg_unsent_seq = seq;
  m.msg_from_uid = kPeer;
  m.msg_update_time = 1766800000000LL + id;
  m.contents = {Text("a pushed text message of moderate length, number " + std::to_string(id))};
  return m;
}

uiadaptor::SessionData BaselineSession(int session_id) {
  uiadaptor::SessionData s;
  s.session_id = session_id;
  s.session_type = 2;
  s.muti_persion_session_uid_list = {kUid, kPeer};
  s.message_type = 1;
  s.latest_message_text = "the latest message";
  return s;
}

bool WaitUntil(const std::function<bool()>& done, int seconds = 120) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // A short pause, because it is part of the timed span: the end of a round is noticed up to
    // about 200 microseconds late.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// ---- pushes ----

void BM_Pushes(benchmark::State& state) {
  bussiness::BackgroundThreadUtil& threads = *g_client->adaptor->Threads();
  util::DatabaseUtil& store = *g_client->adaptor->Store();
  for (auto _ : state) {
    NotificationLog::Clear();
    // The script's count runs on from earlier rounds, so the goal is set from its present value.
    // With 50 acknowledgements from Prepare the first round waits for 1,050.
    const int acks = g_client->script->Count("1102") + kPushes;
    int last_session = 0, last_id = 0;
    for (int i = 0; i < kPushes; ++i) {
      // Goes round the sessions: push 0 goes to session 100, push 49 to 149 and push 50 to 100
      // again. The last one, number 999, goes to session 149.
      last_session = kFirstSession + i % kSessions;
      last_id = ++g_last[i % kSessions];
      threads.PushNotification(Push(last_session, last_id));
    }
    uiadaptor::MsgData row;
    // Two waits are needed, because the acknowledgements alone do not show that the last row is in
    // the store. The row looked for is that of the final push.
    if (!WaitUntil([&] { return g_client->script->Count("1102") >= acks; }) ||
        !WaitUntil([&] { return store.GetMessageCache(kUid, last_session, 0, last_id, 0, &row); })) {
      state.SkipWithError("the pushes were not all handled");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPushes);
}

void BM_PushWrites(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kPushes; ++i) {
      // The same round of sessions as in BM_Pushes, so both stores get their rows spread alike.
      const int session = kFirstSession + i % kSessions;
      uiadaptor::MsgData m = BaselineMessage(session, ++g_base_id, 0);
      uiadaptor::SessionData s = BaselineSession(session);
      s.last_message_id = m.msg_id;
      s.operation_type = util::OPERATION_TYPE_UPDATE;
      // One call per message and per session, without batching; this is the cost the pushes are
      // measured against.
      if (g_base->UpdateMessageCache(kUid, {m}) == util::CacheWriteResult::kFailed ||
          g_base->UpdateSessionCache(kUid, {s}) == util::CacheWriteResult::kFailed) {
        state.SkipWithError("baseline write failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPushes);
}

// ---- sends ----

// The newest stored key of the two-man session, which the next send follows.
std::pair<int, int> NewestKey() {
  std::vector<uiadaptor::MsgData> page;
  // Asks for a page of one row. An empty session or a failed read gives {0, 0}, the same key that
  // Prepare uses for the very first message.
  if (!g_client->adaptor->Store()->GetMessageDataCache(kUid, kTwoMan, kPeer, 0, 0, 1, false, &page) || page.empty())
    return {0, 0};
  return {page.front().msg_id, page.front().msg_unsent_seq};
}

void BM_Sends(benchmark::State& state) {
  uiadaptor::UIAdaptor& adaptor = *g_client->adaptor;
  for (auto _ : state) {
    NotificationLog::Clear();
    // Read once per round, before the sends, so that the lookup is not repeated for each text.
    auto [id, seq] = NewestKey();
    for (int i = 0; i < kSends; ++i) {
      uiadaptor::MsgDataRsp reply;
      // Each send names the one before it. If the newest key is (7, 0), the sends follow (7, 0),
      // (7, 1), (7, 2) and so on, without waiting for server ids.
      if (adaptor.SendMessageToUid(kUid, kPeer, id, seq + i, {Text("a sent text " + std::to_string(i))}, reply) != 0) {
        state.SkipWithError("a send was refused");
        return;
      }
    }
    // The log was cleared at the start of the round, so 200 reports can only be reached by reports
    // that came after that.
    if (!WaitUntil([] { return NotificationLog::CountType(1101) >= kSends; })) {
      state.SkipWithError("not every send was reported");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSends);
}

void BM_SendRoundTrips(benchmark::State& state) {
  bussiness::ChatMessageRoutines& routines = *g_client->adaptor->Routines();
  for (auto _ : state) {
    for (int i = 0; i < kSends; ++i) {
      // Stored under session 501 in the baseline's own store, first without a server id, as a text
      // is before its reply.
      uiadaptor::MsgData m = BaselineMessage(kTwoMan + 1, 0, ++g_base_id);
      m.sending_status = 1;
      if (g_base->UpdateMessageCache(kUid, {m}) == util::CacheWriteResult::kFailed) {
        state.SkipWithError("baseline write failed");
        return;
      }
      m.session_id = kTwoMan;  // the request names the live session
      uiadaptor::MsgDataRsp reply;
      if (routines.SendMessageToSession(kUid, m, reply) != 0 || reply.m_rcode != 0) {
        state.SkipWithError("the request failed");
        return;
      }
      // Back to the baseline's session before the second write, or the row would land in session
      // 500.
      m.session_id = kTwoMan + 1;
      // Moves the row to the server's key. A row first written as (0, 1001) becomes (7, 0) when
      // the reply says 7, while the pre_ fields still hold (0, 1001), the key it was stored under.
      m.msg_id = reply.msg_id;
      m.msg_unsent_seq = 0;
      m.sending_status = 3;
      m.operation_type = util::OPERATION_TYPE_UPDATE;
      uiadaptor::SessionData s = BaselineSession(kTwoMan + 1);
      s.last_message_id = m.msg_id;
      s.operation_type = util::OPERATION_TYPE_UPDATE;
      if (g_base->UpdateMessageCache(kUid, {m}) == util::CacheWriteResult::kFailed ||
          g_base->UpdateSessionCache(kUid, {s}) == util::CacheWriteResult::kFailed) {
        state.SkipWithError("baseline write failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kSends);
}

// ---- one synchronous half ----

void BM_OneSend(benchmark::State& state) {
  uiadaptor::UIAdaptor& adaptor = *g_client->adaptor;
  // Set before the first send, so no reply from the link can run beside the timed calls.
  g_hold_sends = true;  // the post thread waits in its first request
  auto [id, seq] = NewestKey();
  int i = 0;
  for (auto _ : state) {
    uiadaptor::MsgDataRsp reply;
    // The sequence goes up by one per send, as in BM_Sends; the id stays, because held sends get
    // no server id.
    if (adaptor.SendMessageToUid(kUid, kPeer, id, seq + i++, {Text("one sent text")}, reply) != 0) {
      state.SkipWithError("a send was refused");
      // Leaves the loop instead of returning, because the release below has to run: without it the
      // post thread would stay in its wait.
      break;
    }
  }
  {
    // The flag changes under the mutex, so the post thread cannot test it, miss the notification
    // and then go to sleep.
    std::lock_guard<std::mutex> hold(g_send_mutex);
    g_hold_sends = false;
  }
  g_send_released.notify_all();
  state.SetItemsProcessed(state.iterations());
}

void BM_OneMessageWrite(benchmark::State& state) {
  for (auto _ : state) {
    // Session 502 keeps these rows apart from those of BM_SendRoundTrips in 501.
    uiadaptor::MsgData m = BaselineMessage(kTwoMan + 2, 0, ++g_base_id);
    m.sending_status = 1;
    if (g_base->UpdateMessageCache(kUid, {m}) == util::CacheWriteResult::kFailed) {
      state.SkipWithError("baseline write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

bool Prepare() {
  g_client = std::make_unique<ClientHarness>(std::map<std::string, std::string>{{"ENABLE_LOGGING", "0"}});
  testing_support::LinkScript& script = *g_client->script;
  script.session_info = [](int session_id, uiadaptor::GetSessionInfoRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = session_id;
    // Type 1 for the two-man session and 2 for the others, in line with what Push writes into its
    // messages.
    reply.session_type = session_id == kTwoMan ? 1 : 2;
    reply.member_id_list = {kUid, kPeer};
    return 0;
  };
  script.create_session = [](int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) {
    reply.m_rcode = 0;
    reply.session_id = kTwoMan;
    return 0;
  };
  script.send_message = [](int session_id, const std::string&, uiadaptor::MsgDataRsp& reply) {
    std::unique_lock<std::mutex> hold(g_send_mutex);
    // Passes straight through unless BM_OneSend holds the sends. The predicate is tested again
    // after each wake-up, so a spurious one does no harm.
    g_send_released.wait(hold, [] { return !g_hold_sends.load(); });
    reply.m_rcode = 0;
    reply.session_id = session_id;
    // Counted under the lock, since the client's post thread and BM_SendRoundTrips both come
    // through here.
    reply.msg_id = g_next_server_id++;
    reply.creat_time = 1766800000000LL + reply.msg_id;
    reply.preMsgId = reply.msg_id - 1;
    return 0;
  };
  uiadaptor::LoginRsp login;
  std::vector<uiadaptor::SessionData> sessions;
  if (g_client->Login(login) != 0 || login.m_rcode != 0 ||
      !g_client->adaptor->GetLatestSessionsFromDB(kUid, sessions)) {
    return false;
  }
  // Every session known before the timing starts; the two-man session made
  // and open, so that its final reports come.
  bussiness::BackgroundThreadUtil& threads = *g_client->adaptor->Threads();
  // One push per session, with id 1. It is counted in g_last, so the timed pushes begin at id 2
  // and the final row check still adds up.
  for (int i = 0; i < kSessions; ++i) threads.PushNotification(Push(kFirstSession + i, ++g_last[i]));
  uiadaptor::MsgDataRsp reply;
  if (g_client->adaptor->SendMessageToUid(kUid, kPeer, 0, 0, {Text("first")}, reply) != 0) return false;
  // Waits for the first report before session 500 is opened, as the session comes from that send.
  if (!WaitUntil([] { return NotificationLog::CountType(1101) >= 1; })) return false;
  if (!g_client->adaptor->SetActiveSession(kTwoMan)) return false;
  // Gives the baseline the same head start: i = 0 to 49 are sessions 100 to 149, and 50, 51 and 52
  // become 500, 501 and 502.
  for (int i = 0; i < kSessions + 3; ++i) {
    uiadaptor::SessionData s = BaselineSession(kFirstSession + i);
    if (i >= kSessions) s.session_id = kTwoMan + (i - kSessions);
    if (g_base->UpdateSessionCache(kUid, {s}) == util::CacheWriteResult::kFailed) return false;
  }
  // The first 50 acknowledgements must be in before timing starts, or late ones would count
  // towards the goal of BM_Pushes and end its wait too soon.
  return WaitUntil([] { return g_client->script->Count("1102") >= kSessions; });
}

// Every pushed message stored exactly once.
bool CheckPushedRows() {
  util::DatabaseUtil& store = *g_client->adaptor->Store();
  for (int i = 0; i < kSessions; ++i) {
    std::vector<uiadaptor::MsgData> rows;
    // The page size is far above what a session gets here, so one read returns the whole session.
    if (!store.GetMessageDataCache(kUid, kFirstSession + i, 0, 0, 0, 1000000, false, &rows)) return false;
    // Fewer rows than ids means a lost message, more means a doubled one.
    if (static_cast<int>(rows.size()) != g_last[i]) {
      std::printf("session %d: %zu rows for %d pushed messages\n", kFirstSession + i, rows.size(), g_last[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = MakeBenchDir("bench_messaging");
  if (dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  int rc = 0;
  g_base = std::make_shared<util::DatabaseUtil>();
  g_base->SetBaseFolder(dir);
  // Prepare comes last because it also writes session rows into the baseline's store, which must
  // be open by then.
  if (!g_base->OpenCommonDatabase() || !g_base->OpenUserDatabase(kUid) || !Prepare()) {
    std::fprintf(stderr, "cannot prepare the benchmark\n");
    rc = 1;
  } else {
    // Wall time counts, since most of a push or send is done on the client's threads and not on
    // this one.
    benchmark::RegisterBenchmark("BM_Pushes", BM_Pushes)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_PushWrites", BM_PushWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Sends", BM_Sends)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_SendRoundTrips", BM_SendRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_OneSend", BM_OneSend)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_OneMessageWrite", BM_OneMessageWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The limits are upper ones: 2.0 lets the pushes take up to twice the time of the plain
    // writes.
    reporter.PrintRatio("BM_Pushes", "BM_PushWrites", 2.0, true);
    reporter.PrintRatio("BM_Sends", "BM_SendRoundTrips", 1.5, true);
    reporter.PrintRatio("BM_OneSend", "BM_OneMessageWrite", 2.0, true);
    // Runs after the benchmarks, when g_last has its final values. A wrong count is printed and
    // leaves the exit code as it is.
    const bool rows_ok = CheckPushedRows();
    std::printf("pushed messages lost or doubled: %s\n", rows_ok ? "none (met)" : "some (NOT MET)");
  }
  // The client and the baseline's store are let go before the folder with the databases is
  // removed.
  g_client.reset();
  g_base.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  benchmark::Shutdown();
  return rc;
}
