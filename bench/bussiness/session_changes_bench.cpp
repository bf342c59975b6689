// Session changes of a client signed in to the chat-server fixture on
// loopback, each beside its parts done alone in the same run:
// - clearing the history of a session of 100,000 stored messages through
//   RemoveSessionHistoryMessage (the fixture answers 1107), against one 1107
//   round trip plus RemoveSessionAndMessageCache of the same session on a
//   fresh copy of the same database file;
// - pinning a cached session through ChangeSessionProperty, against one 1009
//   round trip plus one UpdateSessionCache of the record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_dir.h"
#include "../common/ratio_reporter.h"
#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "bussiness/protocol_link.h"
#include "cli_commands.h"
#include "store/database_util.h"
#include "support/chat_server_process.h"
#include "uiadaptor/ui_adaptor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fixture's session data in main repeats 1009, 2001 and 2002 as literals. A change to these
// constants has to be made there as well, or client and server will describe different sessions.
constexpr int kUid = 1009;
constexpr char kAccount[] = "13800000009";
constexpr int kCleared = 2001;  // 100,000 stored messages
constexpr int kPinned = 2002;
constexpr int kHistory = 100000;

// Points at the server object inside main, which outlives the benchmark runs; SignIn reads the
// server-list port through it.
protocol_test::ChatServerProcess* g_server = nullptr;
std::string g_dir;
std::string g_seed;  // the user database with both sessions and the history
std::string g_digest;
// Counts up for clients and database copies alike and is not reset, so no two of them share a
// folder within a run.
int g_round = 0;

// Returns seconds, the unit that SetIterationTime expects.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void Ignore(uiadaptor::NotificationPtr) {}

uiadaptor::SessionData Session(int id, int last_id) {
  uiadaptor::SessionData s;
  s.session_id = id;
  s.session_type = 2;
  s.muti_persion_session_uid_list = {kUid, 1002};
  s.name = "Bench " + std::to_string(id);
  s.last_message_id = last_id;
  s.latest_message_date_time = 1700000000000LL + last_id;
  s.message_type = 1;
  s.latest_message_text = "the latest message";
  return s;
}

// The seed database: written once, then copied for each client and baseline.
bool WriteSeed() {
  // Writing 100,000 messages is far slower than copying the finished file, so the history is built
  // once here and each client or baseline starts from a copy.
  const std::string folder = g_dir + "/seed";
  std::error_code ec;
  fs::create_directories(folder, ec);
  {
    // The block destroys the store before the file is checked and copied, so no copy is taken
    // while this object still exists.
    util::DatabaseUtil store;
    store.SetBaseFolder(folder);
    if (!store.OpenCommonDatabase() || !store.OpenUserDatabase(kUid)) return false;
    // Both sessions go in with one call. The last message id of 2001 equals the highest id of the
    // history written below; 2002 has no messages of its own.
    if (store.UpdateSessionCache(kUid, {Session(kCleared, kHistory), Session(kPinned, 1)}) ==
        util::CacheWriteResult::kFailed) {
      return false;
    }
    std::vector<uiadaptor::MsgData> history;
    history.reserve(kHistory);
    for (int id = 1; id <= kHistory; ++id) {
      uiadaptor::MsgData m;
      m.session_id = kCleared;
      m.session_type = 2;
      m.msg_type = uiadaptor::MSG_TYPE_TEXT;
      m.msg_id = m.pre_msg_id = id;
      // Odd ids come from the user and even ones from 1002, so each side has 50,000 messages.
      m.msg_from_uid = id % 2 ? kUid : 1002;
      m.msg_update_time = 1700000000000LL + id;
      // Links each message to the one before it, which makes the history one chain from 1 to
      // 100,000 without gaps.
      m.previous_msg_id_of_this_session_in_server = id - 1;
      auto item = std::make_shared<uiadaptor::MessageContentBase>();
      item->text = "a text message of moderate length, number " + std::to_string(id);
      m.contents.push_back(item);
      history.push_back(std::move(m));
    }
    if (store.UpdateMessageCache(kUid, history) != util::CacheWriteResult::kStored) return false;
    // The path is asked for while the store still exists; g_seed then outlives it and serves
    // CopySeed.
    g_seed = store.GetUserDatabasePath();
  }
  return fs::exists(g_seed);
}

// A fresh copy of the seed at the user-database place under `home`.
bool CopySeed(const std::string& home) {
  // Gives <home>/1009/database/1009.db. It has to be the place where the store opens the user
  // database for this home, because otherwise an empty one would be used instead of the copy.
  const fs::path target = fs::path(home) / std::to_string(kUid) / "database" / (std::to_string(kUid) + ".db");
  std::error_code ec;
  fs::create_directories(home, ec);
  fs::create_directories(target.parent_path(), ec);
  if (!fs::copy_file(g_seed, target, fs::copy_options::overwrite_existing, ec)) return false;
  // On disk before anything is timed, so that no timed sync writes the copy.
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The outcome is kept so that the descriptor is closed on success and failure alike.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// A client signed in on a fresh home that holds a copy of the seed, with the
// stored sessions cached.
std::unique_ptr<uiadaptor::UIAdaptor> SignIn(const std::string& home) {
  fs::create_directories(home);
  // The copy has to be in place before the adaptor exists, so that sign-in opens the seeded
  // database.
  if (!CopySeed(home)) return nullptr;
  {
    // Writes the fixture's address into the home's settings, from which the client learns where
    // its server list is. The block ends this store before the adaptor is created on the same
    // folder.
    util::DatabaseUtil store;
    store.SetBaseFolder(home);
    if (!store.OpenCommonDatabase()) return nullptr;
    (void)store.InsertConfiguration("IP_DISTRIBUTOR_SERVICENAME", "127.0.0.1");
    (void)store.InsertConfiguration("IP_DISTRIBUTOR_SERVICEPORT", std::to_string(g_server->Port("serverlist")));
    (void)store.InsertConfiguration("ENABLE_WINDOWS_CRASH_EVENT", "0");
  }
  auto adaptor = std::make_unique<uiadaptor::UIAdaptor>(home, home, bussiness::ProtocolLinkFactory());
  std::vector<uiadaptor::LogonUserData> users;
  adaptor->Init(uiadaptor::ClientInfo(), users);
  adaptor->SetNotificationtMessage(&Ignore);
  uiadaptor::LoginRsp reply;
  std::vector<uiadaptor::SessionData> sessions;
  // Reading the sessions is part of the setup as well as a check: it brings the two seeded
  // sessions into the cache, where the pin benchmarks need them. Any count other than 2 means that
  // the copy was not used or that the lists differ.
  if (adaptor->Login(reply, kAccount, g_digest) != 0 || reply.m_rcode != 0 ||
      !adaptor->GetLatestSessionsFromDB(kUid, sessions) || sessions.size() != 2) {
    adaptor->Release();
    return nullptr;
  }
  // What the sign-in set going in the background settles before anything is timed.
  for (int i = 0; i < 500 && adaptor->Threads()->PendingMessagePostCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits at most 500 times 10 ms, about 5 s, and then goes on without an error.
  // This pause of 0.3 s follows in either case.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return adaptor;
}

std::string NextHome() { return g_dir + "/client" + std::to_string(g_round++); }

// Releases and destroys the client before its folder is deleted, so no file disappears beneath a
// running client. With a null client just the folder is removed.
void Finish(std::unique_ptr<uiadaptor::UIAdaptor>& adaptor, const std::string& home) {
  if (adaptor) adaptor->Release();
  adaptor.reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

// Clearing uses up the history, so each iteration needs a new client on a new copy. Manual timing
// keeps the sign-in, the copy and the cleanup out of the result.
void BM_ClearHistory(benchmark::State& state) {
  for (auto _ : state) {
    const std::string home = NextHome();
    auto adaptor = SignIn(home);
    if (!adaptor) {
      state.SkipWithError("the client did not sign in");
      break;
    }
    const auto start = Clock::now();
    const int result = adaptor->RemoveSessionHistoryMessage(kUid, kCleared, 0);
    state.SetIterationTime(Seconds(start));
    uiadaptor::SessionData left;
    // A result of 0 is not enough: the session must also be gone from the database. The check
    // comes after the time is taken and does not add to it.
    if (result != 0 || adaptor->GetSessionInfoFromDB(kCleared, left)) state.SkipWithError("the history stayed");
    Finish(adaptor, home);
  }
}

void BM_ClearHistoryParts(benchmark::State& state) {
  // One client serves all iterations, as it supplies just the round trip. The removal runs on a
  // separate copy for each iteration, because each one needs the full history again.
  const std::string home = NextHome();
  auto adaptor = SignIn(home);
  if (!adaptor) {
    state.SkipWithError("the client did not sign in");
    return;
  }
  for (auto _ : state) {
    const std::string copy = NextHome();
    if (!CopySeed(copy)) {
      state.SkipWithError("no copy of the database");
      break;
    }
    util::DatabaseUtil store;
    store.SetBaseFolder(copy);
    if (!store.OpenCommonDatabase() || !store.OpenUserDatabase(kUid)) {
      state.SkipWithError("the copy did not open");
      break;
    }
    uiadaptor::ReportReadedMsgRsp reply;
    const auto trip = Clock::now();
    // Calls the routines below the adaptor, so this span holds the exchange with the server
    // without the adaptor's own work. The last message id, 100,000, is passed by hand.
    const int result = adaptor->Routines()->RemoveSessionHistoryMessage(kUid, kCleared, kHistory, reply);
    double seconds = Seconds(trip);
    const auto removal = Clock::now();
    const bool removed = store.RemoveSessionAndMessageCache(kUid, kCleared, 0);
    // Adds the second span to the first and leaves out the step between them: a trip of 2 ms and a
    // removal of 30 ms are recorded as 32 ms.
    seconds += Seconds(removal);
    state.SetIterationTime(seconds);
    if (result != 0 || !removed) state.SkipWithError("a part failed");
    std::error_code ec;
    fs::remove_all(copy, ec);
  }
  Finish(adaptor, home);
}

void BM_Pin(benchmark::State& state) {
  const std::string home = NextHome();
  auto adaptor = SignIn(home);
  if (!adaptor) {
    state.SkipWithError("the client did not sign in");
    return;
  }
  int flag = 0;
  for (auto _ : state) {
    // Alternates 1, 0, 1 and so on, so that each call changes the stored state instead of
    // repeating it.
    flag ^= 1;
    const auto start = Clock::now();
    const int result = adaptor->ChangeSessionProperty(kUid, kPinned, 0, 0, 0, flag);
    state.SetIterationTime(Seconds(start));
    if (result != 0) {
      state.SkipWithError("the pin failed");
      break;
    }
  }
  Finish(adaptor, home);
}

void BM_PinParts(benchmark::State& state) {
  const std::string home = NextHome();
  auto adaptor = SignIn(home);
  if (!adaptor) {
    state.SkipWithError("the client did not sign in");
    return;
  }
  uiadaptor::SessionData record;
  // Takes the record once from the cache; the loop then rewrites this one copy. The client is
  // already running here, so the error path has to finish it before returning.
  if (!adaptor->Cache()->FindSessionById(kPinned, record)) {
    state.SkipWithError("the session is not cached");
    Finish(adaptor, home);
    return;
  }
  uint8_t flag = 0;
  for (auto _ : state) {
    flag ^= 1;
    uiadaptor::MessageResponseBase reply;
    const auto trip = Clock::now();
    const int result = adaptor->Routines()->ChangeSessionProperty(kUid, kPinned, flag, reply);
    double seconds = Seconds(trip);
    // The record is changed between the two timed spans, so preparing it is not counted.
    record.if_stay_on_top = flag;
    record.operation_type = util::OPERATION_TYPE_UPDATE;
    const auto write = Clock::now();
    const util::CacheWriteResult stored = adaptor->Store()->UpdateSessionCache(kUid, {record});
    seconds += Seconds(write);
    state.SetIterationTime(seconds);
    // Three separate outcomes have to be good: the exchange itself, the server's reply code and
    // the write to the database.
    if (result != 0 || reply.m_rcode != 0 || stored == util::CacheWriteResult::kFailed) {
      state.SkipWithError("a part failed");
      break;
    }
  }
  Finish(adaptor, home);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_dir = MakeBenchDir("bench_session_changes");
  if (g_dir.empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  int rc = 0;
  protocol_test::ChatServerProcess server;
  g_server = &server;
  // Computed once and used twice, for the fixture's account and for each Login, so the two agree.
  g_digest = cli::MakePasswordDigest(cli::kDefaultPasswordSalt, "bench");
  if (!server.Start()) {
    std::fprintf(stderr, "the chat-server fixture did not start\n");
    rc = 1;
  } else if (!WriteSeed()) {
    std::fprintf(stderr, "cannot write the seed database in %s\n", g_dir.c_str());
    rc = 1;
  } else {
    server.Control(R"({"op":"log","frames":false})");
    server.Control(R"({"op":"signin.data"})");
    // Has to reach the fixture before the first sign-in. The account, digest and user id are the
    // same values that SignIn uses.
    server.Control(("{\"op\":\"accounts\",\"accounts\":{\"" + std::string(kAccount) + "\":{\"digest\":\"" + g_digest +
                    "\",\"uid\":" + std::to_string(kUid) + ",\"name\":\"Bench\",\"companies\":[]}}}")
                       .c_str());
    server.Control(R"({"op":"script","cmdid":11,"reply":[{"cmdid":12,"type":"im.KeepAliveRsp","body":{"interval":60}}]})");
    // Both members of each session match those that Session writes into the seed, so the server
    // and the local database hold the same two sessions.
    server.Control(R"({"op":"chat.load","data":{"sessions":[
      {"session_id":2001,"session_type":2,"members":[1009,1002],"name":"Bench 2001"},
      {"session_id":2002,"session_type":2,"members":[1009,1002],"name":"Bench 2002"}]}})");
    // The count is fixed because the library would otherwise choose it from the reported time
    // alone. It would not see the sign-in and the copy that each iteration also needs, and could
    // run for very long.
    benchmark::RegisterBenchmark("BM_ClearHistory", BM_ClearHistory)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ClearHistoryParts", BM_ClearHistoryParts)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    // Pinning needs no new client per iteration, so many more are affordable. With an even count
    // the session ends unpinned.
    benchmark::RegisterBenchmark("BM_Pin", BM_Pin)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PinParts", BM_PinParts)
        ->UseManualTime()
        ->Iterations(300)
        ->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_ClearHistory", "BM_ClearHistoryParts", 1.5, true);
    reporter.PrintRatio("BM_Pin", "BM_PinParts", 2.0, true);
  }
  // Reached after a failed start or seed too. The pointer is cleared next, and the directory with
  // all homes and copies is removed at the end.
  server.Stop();
  g_server = nullptr;
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  benchmark::Shutdown();
  return rc;
}
